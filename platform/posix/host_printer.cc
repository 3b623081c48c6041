#include "platform/posix/host_printer.h"

#include <fcntl.h>

namespace padout::platform::posix {

HostPrinter::HostPrinter(const char* path) {
  if (path != nullptr && *path != '\0') path_ = path;
}

HostPrinter::Outcome HostPrinter::write(const char* data, uint16_t count) {
  if (!fd_.valid() && path_) {
    // Never waiting on a reader: a FIFO that nobody reads is not ready.
    fd_ = UniqueFd(::open(path_->c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    writer_ = YieldingWriter(fd_.get());
  }
  if (!fd_.valid()) return Outcome::notReady;
  return writer_.write(data, count) ? Outcome::written : Outcome::writeFault;
}

}  // namespace padout::platform::posix
