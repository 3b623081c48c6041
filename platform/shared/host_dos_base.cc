#include "platform/shared/host_dos_base.h"

#include "platform/shared/command_tail.h"

namespace padout::platform {

HostDosBase::HostDosBase(StandardOutput& output, WriteAheadMode mode,
                         const std::vector<std::string>& arguments)
    : output_(output), writeAheadMode_(mode), commandTail_(commandTailOf(arguments)) {}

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
