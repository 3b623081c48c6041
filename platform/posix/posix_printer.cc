#include "platform/posix/posix_printer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace padout::platform::posix {

PosixPrinter::PosixPrinter(std::optional<std::string> path) {
  if (path && !path->empty()) path_ = std::move(path);
}

PosixPrinter::Outcome PosixPrinter::write(const char* data, uint16_t count) {
  if (!fd_.valid() && path_) {
    // Never waiting on a reader: a FIFO that nobody reads is not ready.
    fd_ = UniqueFd(::open(path_->c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd_.valid() && isKeptOut(fd_.get())) fd_.reset();
    writer_ = GivingWayWriter(fd_.get());
  }
  if (!fd_.valid()) return Outcome::notReady;
  return writer_.write(data, count) ? Outcome::written : Outcome::writeFault;
}

bool PosixPrinter::isFile(FileId file) const {
  struct stat status {};
  // Once open, the descriptor decides, as the name may lead to another file by then.
  bool found =
      fd_.valid() ? fstat(fd_.get(), &status) == 0 : path_ && ::stat(path_->c_str(), &status) == 0;
  return found && FileId{status.st_dev, status.st_ino} == file;
}

bool PosixPrinter::isKeptOut(int fd) const {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  return std::find(keptOut_.begin(), keptOut_.end(), FileId{status.st_dev, status.st_ino}) !=
         keptOut_.end();
}

}  // namespace padout::platform::posix
