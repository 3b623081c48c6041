// A crash's core file lands where the kernel's pattern says, in the start
// directory for a plain name: on a drive being filled it would take room
// the fill is to use up, and leave a file of its own there. The core limit
// is 0 for a run whose crash could write one onto a drive's file system.
#pragma once

#include <string>

#include "platform/posix/drive_directories.h"

namespace padout::platform::posix {

// Where a core file of the kernel's `pattern` lands.
struct CorePlace {
  bool file = true;  // false: the kernel hands it to a program
  // Relative to the start directory; empty when the pattern decides it
  // anew for each crash.
  std::string directory;
};

CorePlace corePlaceOf(const std::string& pattern);

void keepCoresOffDrives(const DriveDirectories& directories);

}  // namespace padout::platform::posix
