// One file's small writes gathered into large ones, as a disk cache would,
// but only inside space reserved ahead on the file system: a gathered write
// is answered in full before it reaches the disk, so the disk must not be
// able to refuse it later. Two buffers take turns: while a writer thread
// hands one to the kernel, and reserves the space after it, the other
// gathers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/posix/background_writer.h"

namespace padout::platform::posix {

class WriteGatherer {
 public:
  // Each of the two buffers.
  static constexpr size_t capacity = size_t{512} << 10;
  // A buffer's worth, so that each buffer's space is reserved just before
  // the writes of the buffer ahead of it: a file system that keeps files in
  // memory allocates and clears the pages when it reserves them, and then
  // finds them still in the cache when they are written.
  static constexpr uint64_t reserveChunk = capacity;
  // A reservation always covers the write that asked for it.
  static_assert(reserveChunk >= 0xFFFF);
  // What a hand-over waits to see written.
  static constexpr size_t handOverHead = 4096;

  WriteGatherer() = default;
  // Waits for the writer thread's jobs; the owner flushes first.
  ~WriteGatherer() = default;
  WriteGatherer(WriteGatherer&&) = default;
  WriteGatherer& operator=(WriteGatherer&&) = default;

  // False once a reservation failed or was not allowed: from then on every
  // write goes straight to the file, until a cut.
  bool accepting() const { return accepting_; }
  size_t pending() const { return pending_; }
  // Bytes gathered or still on their way to the file: the descriptor's own
  // position then lags behind end().
  bool holding() const { return pending_ > 0 || inFlight_[0] || inFlight_[1]; }
  // The file position after everything taken.
  uint64_t end() const { return start_ + pending_; }
  bool wouldOverflow(size_t count) const { return pending_ + count > capacity; }

  // Takes the bytes written at `position` when they lie in reserved space;
  // reserves the next chunk when the reservation stays below `limit`.
  // Expects room in the buffer and, while holding, `position` at end().
  // False: nothing taken, and the gatherer stops accepting.
  bool take(int fd, uint64_t position, const char* data, size_t count, uint64_t limit);
  // The same at end(), while holding, when the bytes fit the buffer and the
  // reserved space and nothing else is due: no call to the file system.
  bool takeReserved(const char* data, size_t count) {
    uint64_t position = end();
    bool ready = accepting_ && holding() && buffers_[gathering_] && !failure_;
    bool aheadDue = !reserving_ && reservedEnd_ - position < reserveChunk;
    if (!ready || wouldOverflow(count) || !covers(position, count) || aheadDue) return false;
    store(data, count);
    return true;
  }
  // Hands what is gathered to the writer thread and waits until its head
  // is written, and with it the hand-over before, whose buffer gathers
  // next. Answers the first failure met; then everything taken after the
  // failing byte is dropped, and the gatherer stops accepting.
  WriteOutcome handOver(int fd);
  // Writes everything taken, in order, before it answers, and leaves the
  // descriptor's position after what the file holds. Afterwards nothing is
  // held, whatever the outcome; a failure stops the gatherer accepting.
  WriteOutcome flush(int fd);
  // The file was cut at `size` with nothing held: the file system freed
  // what was reserved beyond it, and reserving may be tried again.
  void cutAt(uint64_t size);
  // Gives the space reserved past the file's end back to the file system.
  void giveBack(int fd);

 private:
  // The writer's tags: a buffer's last write has the buffer's number.
  static constexpr int reservation = -1;
  static constexpr int head = 2;
  struct Failure {
    uint64_t at;  // where the file's content stops
    WriteOutcome outcome;
  };

  // A buffer mostly gets back the bytes it held two hand-overs ago: reading
  // them is cheaper than writing over memory the writer thread has read.
  void store(const char* data, size_t count) {
    char* into = buffers_[gathering_].get() + pending_;
    if (std::memcmp(into, data, count) != 0) std::memcpy(into, data, count);
    pending_ += count;
  }
  bool covers(uint64_t position, size_t count) const {
    return reservedStart_ <= position && position + count <= reservedEnd_;
  }
  bool reserveFor(int fd, uint64_t position, uint64_t limit);
  void reserveAhead(int fd, uint64_t position, uint64_t limit);
  bool reserveAllowed(uint64_t to, uint64_t limit) const;
  bool haveWriter();
  // Takes the oldest job's outcome into the record.
  void collectOldest();
  // The failure nearest the file's start is the one the file shows.
  void record(Failure failure);
  WriteOutcome settle(int fd);

  std::unique_ptr<char[]> buffers_[2];
  int gathering_ = 0;  // the buffer that takes the next bytes
  bool inFlight_[2] = {false, false};
  bool reserving_ = false;  // a reservation is with the writer thread
  bool headOutstanding_ = false;
  uint64_t headTicket_ = 0;
  uint64_t reservationTicket_ = 0;
  std::optional<Failure> failure_;  // the first failure, not yet answered
  size_t pending_ = 0;
  uint64_t start_ = 0;  // the file position of the gathering buffer's first byte
  uint64_t reservedStart_ = 0;
  uint64_t reservedEnd_ = 0;
  bool reservedAny_ = false;
  bool accepting_ = true;
  // Last, so that it finishes its jobs before the buffers go.
  std::unique_ptr<BackgroundWriter> writer_;
};

}  // namespace padout::platform::posix
