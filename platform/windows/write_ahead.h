// A file that takes one byte over and over, written ahead of its caller by
// a writer thread, where the file system reserves no space ahead (Wine). A
// write is answered only once the drive has taken its bytes, so nothing the
// caller is told, shows or sends out is ahead of the drive; a failure the
// thread meets ahead is met again by the caller's own write when it gets
// there, exactly as without the thread. What was written past the caller's
// end is cut away when the file settles.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

#include "platform/shared/ahead_pieces.h"

namespace padout::platform::windows {

struct WriteOutcome {
  size_t written = 0;
  DWORD error = 0;  // what stopped it early, 0 when all went
};

// Writes all of `data` at the handle's position; a write that takes
// nothing counts as a full disk.
WriteOutcome writeAll(HANDLE file, const char* data, size_t count);

// One thread that writes pieces at their offsets, in the order queued. It
// waits on Windows' own slim lock and condition variables, which Wine keeps
// out of its server.
class PieceWriter {
 public:
  struct Finished {
    uint64_t offset = 0;
    size_t count = 0;
    WriteOutcome outcome;
    std::chrono::nanoseconds took{0};
  };

  PieceWriter();
  // Writes what was queued before it stops.
  ~PieceWriter();
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  // `data` must stay untouched until the piece is finished.
  void start(HANDLE file, const char* data, size_t count, uint64_t offset);
  bool oldestDone() const;
  // Waits for the oldest piece not yet collected.
  Finished finishOldest();

 private:
  struct Job {
    HANDLE file;
    const char* data;
    Finished finished;
  };
  void serve();

  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE queued_ = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE done_ = CONDITION_VARIABLE_INIT;
  std::deque<Job> jobs_;  // from the oldest not collected
  size_t doneCount_ = 0;  // the first jobs_ that are done
  bool stopping_ = false;
  std::thread thread_;
};

class WriteAhead {
 public:
  WriteAhead() = default;
  // Waits for the writer thread's pieces; the owner settles first.
  ~WriteAhead() = default;
  WriteAhead(WriteAhead&&) = default;
  WriteAhead& operator=(WriteAhead&&) = default;

  // False once the thread met a failure the caller reached, or what it
  // needs could not be had: every write then goes straight to the file,
  // until a cut.
  bool accepting() const { return accepting_; }
  // Written ahead: the handle's own position then lags behind end(), and
  // the file may hold more than end().
  bool holding() const { return active_; }
  uint64_t end() const { return end_; }

  // Answers the bytes at end() when the drive has already taken them as
  // they stand and no piece is due: no call to the file system. Not for a
  // drive with a size, whose room other files may have taken meanwhile.
  bool takeWritten(const char* data, size_t count) {
    if (!active_ || count == 0 || end_ + count > written_ || end_ + piece_ > queuedEnd_) {
      return false;
    }
    if (!pattern_.matches(data, count)) return false;
    end_ += count;
    return true;
  }
  enum class Taken { all, declined, failed };
  // Answers the bytes at `position` once the drive has taken them, with
  // the pieces kept ahead up to `limit`. Declined: nothing answered, and the caller settles and
  // writes them itself. Failed: a piece failed inside them; end() is then where it stopped, met()
  // holds what stood before it and the failure, as a direct write there answers them, and writing
  // ahead stops.
  Taken take(HANDLE file, uint64_t position, const char* data, size_t count, uint64_t limit);
  const WriteOutcome& met() const { return met_; }
  // Waits for the writer thread, cuts the file back to end() and leaves the
  // handle's position there; the Windows error of the cut, or 0.
  DWORD settle(HANDLE file);
  // The file was cut with nothing held: writing ahead may be tried again.
  void cutAt() { accepting_ = true; }

 private:
  struct Failure {
    uint64_t at;  // where the file's content stops
    WriteOutcome outcome;
  };

  bool begin(HANDLE file, uint64_t position, char byte);
  bool haveWriter();
  // Queues pieces until they stand a window ahead of `needed`.
  bool queueAhead(HANDLE file, uint64_t needed, uint64_t limit);
  void waitUntilWritten(uint64_t needed);
  void collectDone();
  void collectOldest();
  bool failedBefore(uint64_t end) const { return failure_ && failure_->at < end; }

  FillPattern pattern_;
  size_t piece_ = AheadPieces::smallest;
  bool active_ = false;
  bool accepting_ = true;
  uint64_t end_ = 0;
  uint64_t written_ = 0;            // the drive took everything before it
  uint64_t queuedEnd_ = 0;          // the end of the pieces queued
  size_t queued_ = 0;               // pieces not yet collected
  std::optional<Failure> failure_;  // the first piece that failed
  WriteOutcome met_;
  // Last, so that it finishes its pieces before the pattern goes.
  std::unique_ptr<PieceWriter> writer_;
};

}  // namespace padout::platform::windows
