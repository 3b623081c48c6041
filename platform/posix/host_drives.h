// Drives on a POSIX host: the drive setting read with POSIX directory
// names, the drives with a size measured at start, and their space
// accounted while files grow.
#pragma once

#include <sys/types.h>

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/drive_directories.h"
#include "platform/shared/drive_map.h"

namespace padout::platform::posix {

// The setting, then each drive with a size measured, the file named
// `fillFileName` in its root left out. Throws DriveMapError for a malformed
// setting or a tree that cannot be read whole.
DriveMap drivesFromEnvironment(const char* padoutDrives, std::string startDirectory,
                               std::string_view fillFileName);

// The setting alone, no drive measured.
DriveMap drivesFromSetting(const char* padoutDrives, std::string startDirectory);

// Reads the tree of each drive with a size; a root that is missing is left
// for the file services to answer. Without `directories`, each root is
// opened by its name.
void measureSizedDrives(DriveMap& drives, std::string_view fillFileName);
void measureSizedDrives(DriveMap& drives, const DriveDirectories& directories,
                        std::string_view fillFileName);

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

// The files this program opened on drives with a size: a drive fills up as
// a disk of that size would.
class SizedDriveUsage {
 public:
  explicit SizedDriveUsage(const DriveMap& drives) : drives_(drives) {}

  bool isSized(int drive) const;
  // A file just opened: `name` and `sizeFound` as the directory held it,
  // `size` once opened (and cut).
  void track(int drive, FileId file, const std::string& name, std::optional<uint64_t> sizeFound,
             uint64_t size);
  // How far the file may grow before the drive is full.
  uint64_t farthest(int drive, FileId file);
  void grewTo(int drive, FileId file, uint64_t end);
  void setSize(int drive, FileId file, uint64_t size);

 private:
  struct TrackedFile {
    uint64_t inStartUsage = 0;  // the part of its size the start usage counted
    uint64_t size = 0;
  };
  uint64_t roomLeft(int drive) const;

  const DriveMap& drives_;
  std::array<std::map<FileId, TrackedFile>, DriveMap::letters> files_;
};

}  // namespace padout::platform::posix
