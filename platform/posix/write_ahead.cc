/*
 * Supplies the descriptor calls the write-ahead template is built on: the file's size, the drive's
 * free room, and cutting and positioning. Failures come back as no value, zero or an errno.
 */
#include "platform/posix/write_ahead.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/posix/posix_signals.h"
#include "platform/posix/system_calls.h"

namespace padout::platform::posix {

AheadCalls::EndWatch AheadCalls::watchForEnd() { return EndWatch(PosixSignals::endRequests()); }

std::optional<uint64_t> AheadCalls::sizeOf(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::nullopt;
  return static_cast<uint64_t>(status.st_size);
}

uint64_t AheadCalls::room(int fd) {
  struct statvfs room {};
  if (calls::fstatvfs(fd, &room) != 0) return 0;
  // f_bavail counts units of f_frsize and leaves out blocks reserved for the superuser.
  return static_cast<uint64_t>(room.f_bavail) * room.f_frsize;
}

int AheadCalls::placeAt(int fd, uint64_t size, bool cut) {
  int error = 0;
  if (cut) {
    int answer;
    while ((answer = calls::ftruncate(fd, static_cast<off_t>(size))) != 0 && errno == EINTR) {
    }
    if (answer != 0) error = errno;
  }
  // The position is set even after a failed cut, whose error is then the one returned.
  if (lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0 && error == 0) error = errno;
  return error;
}

}  // namespace padout::platform::posix
