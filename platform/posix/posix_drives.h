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

// The setting alone, no drive measured. Throws DriveMapError for a
// malformed setting.
DriveMap drivesFromSetting(const char* padoutDrives, const std::string& startDirectory);

// Reads the tree of each drive with a size, through its root in
// `directories`, the file named `fillFileName` in its root left out; a root
// that is missing is left for the file services to answer. Throws
// DriveMapError for a tree that cannot be read whole.
void measureSizedDrives(DriveMap& drives, const DriveDirectories& directories,
                        std::string_view fillFileName);

}  // namespace padout::platform::posix
