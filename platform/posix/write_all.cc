#include "platform/posix/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace padout::platform::posix {

namespace {

template <typename WriteSome>
WriteOutcome writeUntilDone(size_t count, WriteSome writeSome) {
  WriteOutcome outcome;
  while (outcome.written < count) {
    ssize_t done = writeSome(outcome.written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      outcome.error = done < 0 ? errno : ENOSPC;
      break;
    }
    outcome.written += static_cast<size_t>(done);
  }
  return outcome;
}

}  // namespace

WriteOutcome writeAll(int fd, const char* data, size_t count) {
  return writeUntilDone(
      count, [&](size_t written) { return ::write(fd, data + written, count - written); });
}

WriteOutcome writeAllAt(int fd, const char* data, size_t count, uint64_t offset) {
  return writeUntilDone(count, [&](size_t written) {
    return ::pwrite(fd, data + written, count - written, static_cast<off_t>(offset + written));
  });
}

}  // namespace padout::platform::posix
