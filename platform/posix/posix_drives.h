// Drives on a POSIX host: the drive setting read with POSIX directory
// names, and the drives with a size measured at start with the POSIX
// tree walk.
#pragma once

#include <string>
#include <string_view>

#include "platform/posix/drive_directories.h"
#include "platform/shared/drive_map.h"
#include "platform/shared/sized_drive_usage.h"

namespace padout::platform::posix {

// The setting, then each drive with a size measured, the file named
// `fillFileName` in its root left out. Throws DriveMapError for a malformed
// setting or a tree that cannot be read whole.
DriveMap measuredDrivesFromSetting(const char* padoutDrives, std::string startDirectory,
                                   std::string_view fillFileName);

// The setting alone, no drive measured.
DriveMap drivesFromSetting(const char* padoutDrives, std::string startDirectory);

// Reads the tree of each drive with a size; a root that is missing is left
// for the file services to answer. Without `directories`, each root is
// opened by its name.
void measureSizedDrives(DriveMap& drives, std::string_view fillFileName);
void measureSizedDrives(DriveMap& drives, const DriveDirectories& directories,
                        std::string_view fillFileName);

}  // namespace padout::platform::posix
