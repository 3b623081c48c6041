// The drives of a Windows host: the real letters, where PADOUT_DRIVES maps
// none, and the current drive taken from the current directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shared/drive_map.h"

namespace padout::platform::windows {

// The setting read with Windows directory names (D:\floppy, \\server\share),
// then each drive with a size measured, the file named `fillFileName` in its
// root left out. Throws DriveMapError for a malformed setting or a tree that
// cannot be read whole.
DriveMap measuredDrivesFromSetting(const char* padoutDrives, const std::string& startDirectory,
                                   std::string_view fillFileName);

class WindowsDrives {
 public:
  // `logicalDrives` has bit 0 set for A: and so on, as Windows tells them.
  // A current directory on no letter (a network path) gets one of its own:
  // the last letter that neither Windows nor the map gives, standing for the
  // share's root, as a share is given a letter when one changes into it.
  WindowsDrives(DriveMap map, std::wstring_view currentDirectory, uint32_t logicalDrives);

  // 0 is A.
  uint8_t currentDrive() const { return currentDrive_; }
  // Whether the drive is mapped or, in `logicalDrives`, one of Windows' own.
  bool exists(int drive, uint32_t logicalDrives) const {
    return drive >= 0 && drive < DriveMap::letters &&
           (map_.find(drive) != nullptr || (logicalDrives & (1u << drive)) != 0);
  }
  // The directory that is the drive's root, ending in a separator.
  std::wstring root(int drive) const;
  // The drive's mapping, when PADOUT_DRIVES gives one.
  const MappedDrive* mapped(int drive) const { return map_.find(drive); }
  const DriveMap& map() const { return map_; }

 private:
  DriveMap map_;
  uint8_t currentDrive_ = 2;
};

// "\\server\share" of a network path, also in its "\\?\UNC\" form; empty
// for any other path.
std::wstring shareRootOf(std::wstring_view path);

}  // namespace padout::platform::windows
