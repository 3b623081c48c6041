#include "platform/shared/host_dos_base.h"

namespace padout::platform {

DosAnswer HostDosBase::write(uint16_t handle, const char* data, uint16_t count) {
  switch (handle) {
    case stdHandle::output:
    case stdHandle::error:
      output_.write(data, count);
      return DosAnswer::success(count);
    case stdHandle::printer:
      return writePrinter(data, count);
    default:
      return writeToFile(handle, data, count);
  }
}

}  // namespace padout::platform
