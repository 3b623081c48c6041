#include "platform/posix/device_information.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"

namespace padout::platform::posix {

std::optional<uint16_t> standardDeviceInformation(uint16_t handle) {
  struct stat status {};
  if (fstat(handle, &status) != 0) return std::nullopt;
  if (isatty(handle)) {
    uint16_t console =
        handle == stdHandle::input ? deviceBits::consoleInput : deviceBits::consoleOutput;
    return static_cast<uint16_t>(deviceBits::isDevice | console);
  }
  if (!S_ISCHR(status.st_mode)) return 0;
  struct stat null {};
  bool isNull =
      stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && status.st_rdev == null.st_rdev;
  return static_cast<uint16_t>(deviceBits::isDevice | (isNull ? deviceBits::nullDevice : 0));
}

}  // namespace padout::platform::posix
