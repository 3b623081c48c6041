#include "platform/posix/yielding_writer.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/posix/host_signals.h"

namespace padout::platform::posix {

bool YieldingWriter::write(const char* data, size_t count) {
  if (gaveWay_) return writeWhatGoes(data, count);
  uint32_t interruptsThen = HostSignals::interruptCount();
  size_t written = 0;
  while (written < count) {
    ssize_t done = ::write(fd_, data + written, count - written);
    if (done > 0) {
      written += static_cast<size_t>(done);
      continue;
    }
    if (done == 0 || (errno != EINTR && errno != EAGAIN)) {
      errorNumber_ = done == 0 ? EIO : errno;
      return false;
    }
    // Held up: the frame timer's signal breaks a blocking write off at
    // least once a frame, so the flags are looked at often enough.
    if (HostSignals::endAskedSince(interruptsThen)) {
      gaveWay_ = true;
      return true;
    }
    HostSignals::attendStopWhileBlocked(fd_);
    if (errno == EAGAIN) {
      pollfd ready{fd_, POLLOUT, 0};
      ::poll(&ready, 1, HostSignals::framePeriodMilliseconds);
    }
  }
  return true;
}

// Only what goes without waiting: a pipe that polls writable takes PIPE_BUF
// bytes at once, and a write that blocks all the same is broken off by the
// frame timer.
bool YieldingWriter::writeWhatGoes(const char* data, size_t count) {
  size_t written = 0;
  while (written < count) {
    pollfd ready{fd_, POLLOUT, 0};
    if (::poll(&ready, 1, 0) <= 0 || (ready.revents & POLLOUT) == 0) return true;
    ssize_t done = ::write(fd_, data + written, std::min<size_t>(count - written, PIPE_BUF));
    if (done < 0 && errno != EINTR && errno != EAGAIN) {
      errorNumber_ = errno;
      return false;
    }
    if (done <= 0) return true;
    written += static_cast<size_t>(done);
  }
  return true;
}

}  // namespace padout::platform::posix
