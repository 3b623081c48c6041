#include "platform/posix/write_gatherer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace padout::platform::posix {

namespace {

// A reservation made with the file's size kept is not held to the process's
// file size limit, but the writes into it are: reserve only below it.
uint64_t fileSizeLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<uint64_t>::max();
  }
  return limit.rlim_cur;
}

}  // namespace

WriteOutcome writeAll(int fd, const char* data, size_t count) {
  WriteOutcome outcome;
  while (outcome.written < count) {
    ssize_t done = ::write(fd, data + outcome.written, count - outcome.written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      outcome.error = done < 0 ? errno : ENOSPC;
      break;
    }
    outcome.written += static_cast<size_t>(done);
  }
  return outcome;
}

bool WriteGatherer::covers(uint64_t position, size_t count) const {
  return reservedStart_ <= position && position + count <= reservedEnd_;
}

bool WriteGatherer::take(int fd, uint64_t position, const char* data, size_t count,
                         uint64_t limit) {
  if (!accepting_) return false;
  if (!covers(position, count) && !reserveFor(fd, position, limit)) return false;
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
  if (pending_ == 0) start_ = position;
  std::memcpy(buffer_.get() + pending_, data, count);
  pending_ += count;
  return true;
}

// Any failure ends reserving: near the full drive, or where the file system
// cannot reserve, each block then meets the disk as it comes.
bool WriteGatherer::reserveFor(int fd, uint64_t position, uint64_t limit) {
  bool extending = reservedStart_ <= position && position <= reservedEnd_;
  uint64_t from = extending ? reservedEnd_ : position;
  uint64_t to = from + reserveChunk;
  if (to > std::min(limit, fileSizeLimit()) ||
      fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                static_cast<off_t>(reserveChunk)) != 0) {
    accepting_ = false;
    return false;
  }
  if (!extending) reservedStart_ = from;
  reservedEnd_ = to;
  reservedAny_ = true;
  return true;
}

WriteOutcome WriteGatherer::flush(int fd) {
  if (pending_ == 0) return {};
  WriteOutcome outcome = writeAll(fd, buffer_.get(), pending_);
  start_ += pending_;
  pending_ = 0;
  if (outcome.error != 0) accepting_ = false;
  return outcome;
}

void WriteGatherer::cutAt(uint64_t size) {
  reservedEnd_ = std::min(reservedEnd_, size);
  reservedStart_ = std::min(reservedStart_, reservedEnd_);
  accepting_ = true;
}

// Cutting a file at its own size drops the blocks allocated past its end.
void WriteGatherer::giveBack(int fd) {
  if (!reservedAny_) return;
  reservedAny_ = false;
  reservedEnd_ = reservedStart_;
  struct stat status {};
  if (fstat(fd, &status) != 0) return;
  while (ftruncate(fd, status.st_size) != 0 && errno == EINTR) {
  }
}

}  // namespace padout::platform::posix
