#include "platform/posix/write_all.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/system_calls.h"

namespace padout::platform::posix {

namespace {

// One write, made again when a signal broke it off before it stored
// anything.
template <typename Call>
WriteOutcome once(Call call) {
  ssize_t done;
  while ((done = call()) < 0 && errno == EINTR) {
  }
  if (done < 0) return {0, errno};
  return {static_cast<size_t>(done), 0};
}

}  // namespace

WriteOutcome writeAll(int fd, const char* data, size_t count) {
  return platform::writeAll(count, ENOSPC, [&](size_t done) {
    return once([&] { return calls::write(fd, data + done, count - done); });
  });
}

WriteOutcome writeAllAt(int fd, const char* data, size_t count, uint64_t offset) {
  return platform::writeAll(count, ENOSPC, [&](size_t done) {
    return once([&] {
      return calls::pwrite(fd, data + done, count - done, static_cast<off_t>(offset + done));
    });
  });
}

}  // namespace padout::platform::posix
