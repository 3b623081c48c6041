/*
 * Goes through descriptors 0 to 2 in ascending order, fills each closed one from /dev/null and
 * gives up at the first that fails.
 */
#include "platform/posix/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace padout::platform::posix {

bool openClosedStandardDescriptors() {
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    if (fcntl(standard, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one, since those below are open.
    int opened = open("/dev/null", standard == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != standard) {
      if (opened >= 0) close(opened);
      // A failure on descriptor 2 itself leaves nowhere to print the message.
      if (standard < STDERR_FILENO) {
        dprintf(STDERR_FILENO, "padout: cannot open /dev/null for closed descriptor %d\n",
                standard);
      }
      return false;
    }
  }
  return true;
}

}  // namespace padout::platform::posix
