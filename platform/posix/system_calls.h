// The POSIX calls under the file services, made through one table of the
// process's, so that a test can put a failing call in the place of one and
// meet a drive's faults in-process. Each entry is read once per call, from
// any thread.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace padout::platform::posix {

struct SystemCalls {
  using Openat = int (*)(int directory, const char* name, int flags, mode_t mode);
  using Write = ssize_t (*)(int fd, const void* data, size_t count);
  using Pwrite = ssize_t (*)(int fd, const void* data, size_t count, off_t offset);
  using Ftruncate = int (*)(int fd, off_t length);
  using Fdatasync = int (*)(int fd);
  using Fstatvfs = int (*)(int fd, struct statvfs* room);

  std::atomic<Openat> openat;
  std::atomic<Write> write;
  std::atomic<Pwrite> pwrite;
  std::atomic<Ftruncate> ftruncate;
  std::atomic<Fdatasync> fdatasync;
  std::atomic<Fstatvfs> fstatvfs;
};

// The host's own calls until a test puts others in their place.
extern SystemCalls systemCalls;

// Each call through the table.
namespace calls {

inline int openat(int directory, const char* name, int flags, mode_t mode) {
  return systemCalls.openat.load(std::memory_order_relaxed)(directory, name, flags, mode);
}
inline ssize_t write(int fd, const void* data, size_t count) {
  return systemCalls.write.load(std::memory_order_relaxed)(fd, data, count);
}
inline ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  return systemCalls.pwrite.load(std::memory_order_relaxed)(fd, data, count, offset);
}
inline int ftruncate(int fd, off_t length) {
  return systemCalls.ftruncate.load(std::memory_order_relaxed)(fd, length);
}
inline int fdatasync(int fd) { return systemCalls.fdatasync.load(std::memory_order_relaxed)(fd); }
inline int fstatvfs(int fd, struct statvfs* room) {
  return systemCalls.fstatvfs.load(std::memory_order_relaxed)(fd, room);
}

}  // namespace calls

}  // namespace padout::platform::posix
