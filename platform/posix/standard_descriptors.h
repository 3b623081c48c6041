// Descriptors 0, 1 and 2 as a run expects to find them.
#pragma once

namespace padout::platform::posix {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that
// no file the program opens can take the place of standard output. False
// when one of them stays closed.
bool openClosedStandardDescriptors();

}  // namespace padout::platform::posix
