#include "platform/posix/giving_way_writer.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/posix/monotonic_clock.h"
#include "platform/posix/posix_signals.h"
#include "platform/shared/end_requests.h"
#include "platform/shared/frame_period.h"

namespace padout::platform::posix {

bool GivingWayWriter::write(const char* data, size_t count) {
  unwritten_ = 0;
  if (gaveWay_) return writeWhatGoes(data, count);
  EndRequests::Wait wait(PosixSignals::endRequests());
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
    if (wait.asked()) {
      gaveWay_ = true;
      unwritten_ = count - written;
      return true;
    }
    PosixSignals::attendStopWhileBlocked(fd_);
    if (errno == EAGAIN) {
      pollfd ready{fd_, POLLOUT, 0};
      ::poll(&ready, 1, framePeriodMilliseconds);
    }
  }
  return true;
}

bool GivingWayWriter::writeWithin(const char* data, size_t count, int milliseconds) {
  unwritten_ = 0;
  if (!gaveWay_) return write(data, count);
  return writeWhatGoes(data, count, milliseconds);
}

// Only what goes within `milliseconds`: a pipe that polls writable takes
// PIPE_BUF bytes at once, and a write that blocks all the same is broken off
// by the frame timer.
bool GivingWayWriter::writeWhatGoes(const char* data, size_t count, int milliseconds) {
  int64_t deadline = nowMilliseconds() + milliseconds;
  size_t written = 0;
  while (written < count) {
    int64_t left = deadline - nowMilliseconds();
    pollfd ready{fd_, POLLOUT, 0};
    int events = ::poll(&ready, 1, static_cast<int>(std::max<int64_t>(left, 0)));
    if (events < 0 && errno == EINTR && left > 0) continue;
    if (events <= 0 || (ready.revents & POLLOUT) == 0) break;
    ssize_t done = ::write(fd_, data + written, std::min<size_t>(count - written, PIPE_BUF));
    if (done < 0 && errno != EINTR && errno != EAGAIN) {
      errorNumber_ = errno;
      unwritten_ = count - written;
      return false;
    }
    if (done <= 0 && left <= 0) break;
    if (done > 0) written += static_cast<size_t>(done);
  }
  unwritten_ = count - written;
  return true;
}

}  // namespace padout::platform::posix
