// A file that takes one byte over and over, written ahead of its caller by
// a writer thread. A write is answered only once the drive has taken its
// bytes, so nothing the caller is told, and nothing it shows or sends out,
// is ahead of the drive; a failure the thread meets ahead is met again by
// the caller's own write when it gets there, exactly as without the
// thread. What was written past the caller's end is cut away when the file
// settles. The thread writes pieces of about half a frame of the drive's
// own observed time, so that a wait for it is short on a drive of any
// speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/posix/background_writer.h"
#include "platform/posix/write_all.h"
#include "platform/shared/ahead_pieces.h"

namespace padout::platform::posix {

class WriteAhead {
 public:
  // The writer thread's pieces: at most two stand queued ahead of the
  // caller, never more than two of the largest.
  static constexpr size_t smallestPiece = AheadPieces::smallest;
  static constexpr size_t largestPiece = AheadPieces::largest;
  static constexpr std::chrono::microseconds pieceTime = AheadPieces::time;

  WriteAhead() = default;
  // Waits for the writer thread's pieces; the owner settles first.
  ~WriteAhead() = default;
  WriteAhead(WriteAhead&&) = default;
  WriteAhead& operator=(WriteAhead&&) = default;

  // False once the thread met a failure the caller reached, or what it
  // needs could not be had: every write then goes straight to the file,
  // until a cut.
  bool accepting() const { return accepting_; }
  // Written ahead: the descriptor's own position then lags behind end(),
  // and the file may hold more than end().
  bool holding() const { return active_; }
  // The file position after everything the caller was answered.
  uint64_t end() const { return end_; }
  size_t piece() const { return piece_; }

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
  // the thread's pieces kept ahead up to `limit`. Declined: nothing
  // answered, and the caller settles and writes them itself. Failed: a
  // piece failed inside them; end() is then where it stopped, met() holds
  // what stood before it and the failure, as a direct write there answers
  // them, and writing ahead stops.
  Taken take(int fd, uint64_t position, const char* data, size_t count, uint64_t limit);
  const WriteOutcome& met() const { return met_; }
  // Waits for the writer thread, cuts the file back to end() and leaves the
  // descriptor's position there. Answers a failure of bytes answered
  // before the drive took them (a wait that gave way to a break or a
  // signal), the file then cut where the failure struck, or of the cut.
  WriteOutcome settle(int fd);
  // The file was cut with nothing held: writing ahead may be tried again.
  void cutAt() { accepting_ = true; }

 private:
  struct Failure {
    uint64_t at;  // where the file's content stops
    WriteOutcome outcome;
  };

  bool begin(int fd, uint64_t position, char byte);
  bool haveWriter();
  // Queues pieces until they stand a window ahead of `needed`.
  bool queueAhead(int fd, uint64_t needed, uint64_t limit);
  // Waits until the drive took everything before `needed`, or failed
  // first; false when a break or an ending signal came first.
  bool waitUntilWritten(uint64_t needed);
  void collectDone();
  void collectOldest();
  // The next pieces' size, from the drive's time for the one just done.
  void adaptPiece(size_t count, std::chrono::nanoseconds took);
  bool failedBefore(uint64_t end) const { return failure_ && failure_->at < end; }

  FillPattern pattern_;
  size_t piece_ = smallestPiece;
  bool active_ = false;
  bool accepting_ = true;
  uint64_t end_ = 0;
  uint64_t written_ = 0;    // the drive took everything before it
  uint64_t queuedEnd_ = 0;  // the end of the pieces queued
  size_t queued_ = 0;       // pieces not yet collected
  uint64_t lastTicket_ = 0;
  std::optional<Failure> failure_;  // the first piece that failed
  WriteOutcome met_;
  // Last, so that it finishes its pieces before the pattern goes.
  std::unique_ptr<BackgroundWriter> writer_;
};

}  // namespace padout::platform::posix
