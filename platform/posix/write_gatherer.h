// One file's small writes gathered into large ones, as a disk cache would,
// but only inside space reserved ahead on the file system: a gathered write
// is answered in full before it reaches the disk, so the disk must not be
// able to refuse it later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace padout::platform::posix {

struct WriteOutcome {
  size_t written = 0;
  int error = 0;  // what stopped it early, 0 when all went
};

// Writes all of `data` at the descriptor's position, retried on EINTR and
// partial counts; a write that takes nothing counts as ENOSPC.
WriteOutcome writeAll(int fd, const char* data, size_t count);

class WriteGatherer {
 public:
  static constexpr size_t capacity = size_t{1} << 20;
  static constexpr uint64_t reserveChunk = uint64_t{1} << 20;
  // A reservation always covers the write that asked for it.
  static_assert(reserveChunk >= 0xFFFF);

  // False once a reservation failed or was not allowed: from then on every
  // write goes straight to the file, until a cut.
  bool accepting() const { return accepting_; }
  size_t pending() const { return pending_; }
  // The file position after the gathered bytes, while any are pending.
  uint64_t end() const { return start_ + pending_; }
  bool wouldOverflow(size_t count) const { return pending_ + count > capacity; }

  // Takes the bytes written at `position` when they lie in reserved space,
  // reserving the next chunk first when the reservation stays below
  // `limit`. Expects room in the buffer and, with bytes pending, `position`
  // at their end. False: nothing taken, and the gatherer stops accepting.
  bool take(int fd, uint64_t position, const char* data, size_t count, uint64_t limit);
  // Writes what is gathered. Afterwards nothing is pending, whatever the
  // outcome; a failure stops the gatherer accepting.
  WriteOutcome flush(int fd);
  // The file was cut at `size` with nothing pending: the file system freed
  // what was reserved beyond it, and reserving may be tried again.
  void cutAt(uint64_t size);
  // Gives the space reserved past the file's end back to the file system.
  void giveBack(int fd);

 private:
  bool covers(uint64_t position, size_t count) const;
  bool reserveFor(int fd, uint64_t position, uint64_t limit);

  std::unique_ptr<char[]> buffer_;
  size_t pending_ = 0;
  uint64_t start_ = 0;  // the file position of the buffer's first byte
  uint64_t reservedStart_ = 0;
  uint64_t reservedEnd_ = 0;
  bool reservedAny_ = false;
  bool accepting_ = true;
};

}  // namespace padout::platform::posix
