// A file that takes one byte over and over, written ahead of its caller by
// a writer thread. A write is answered only once the drive has taken its
// bytes, so nothing the caller is told, and nothing it shows or sends out,
// is ahead of the drive; a failure the thread meets ahead is met again by
// the caller's own write when it gets there, exactly as without the
// thread. What was written past the caller's end is cut away when the file
// settles. The thread writes pieces of about half a frame of the drive's
// own observed time, so that a wait for it is short on a drive of any
// speed.
//
// `Host` holds the host's own calls:
//   File, Error              its file handle and its error code (0: none)
//   Writer                   its writer thread: startWrite(file, data, count,
//                            offset), oldestDone(), awaitOldestFor(timeout),
//                            finishOldest() as a FinishedPiece,
//                            oldestProgress() (the bytes of the oldest piece
//                            not collected that the drive took so far), and
//                            keepOnly(end): from then on nothing at or past
//                            `end` is written, a piece stopping there short
//                            and without an error
//   sizeOf(file)             the file's size, nothing where it failed
//   lastError()              the error of the call that just failed
//   room(file)               the room the drive has left, 0 where unknown
//   lacksRoom(error)         the error is the drive's want of room (not a
//                            limit on the file's size, met alike by writes
//                            of any size)
//   placeAt(file, size, cut) cuts the file to `size` where `cut`, and leaves
//                            its position there; the error, or 0
//   cutNotMade               the error of a cut the file system answered
//                            without making it
//   watchForEnd()            from now on, asked() tells whether a break or
//                            an end of the run was asked for, asksSince()
//                            how many breaks and ends were asked since,
//                            asks() how many in all
//   attendWhileWaiting()     about once a frame while a wait lasts: the
//                            screen drawn, a stop taken
//   notAnswering             the error of a settle that gave the drive up
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/shared/ahead_pieces.h"
#include "platform/shared/frame_period.h"
#include "platform/shared/write_all.h"

namespace padout::platform {

// A piece the writer thread is done with.
template <typename Error>
struct FinishedPiece {
  uint64_t offset = 0;
  size_t count = 0;
  WriteOutcome<Error> outcome;
  std::chrono::nanoseconds took{0};  // the file system's time for it
};

template <typename Host>
class WriteAhead {
 public:
  using File = typename Host::File;
  using Error = typename Host::Error;
  using Outcome = WriteOutcome<Error>;

  // The writer thread's pieces: at most two stand queued ahead of the
  // caller, never more than two of the largest.
  static constexpr size_t smallestPiece = AheadPieces::smallest;
  static constexpr size_t largestPiece = AheadPieces::largest;

  explicit WriteAhead(Host host = Host()) : host_(std::move(host)) {}
  // Waits for the writer thread's pieces; the owner settles first.
  ~WriteAhead() = default;
  WriteAhead(WriteAhead&&) = default;
  WriteAhead& operator=(WriteAhead&&) = default;

  // False once the thread met a failure the caller reached, or what it
  // needs could not be had: every write then goes straight to the file,
  // until a cut.
  bool accepting() const { return accepting_; }
  // Written ahead: the file's own position then lags behind end(), and the
  // file may hold more than end().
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
  Taken take(File file, uint64_t position, const char* data, size_t count, uint64_t limit);
  const Outcome& met() const { return met_; }
  // Waits for the writer thread, cuts the file back to end() and leaves the
  // file's position there. Answers a failure of bytes answered before the
  // drive took them (a wait that gave way to a break or an end), the file
  // then cut where the failure struck, or of the cut. A drive that does not
  // answer is waited for until a second break or end of the run: the
  // settle then gives it up, answering notAnswering.
  Outcome settle(File file);
  // A settle gave the drive up: the writer thread may still be inside a
  // write to the file, so the file must stay open and nothing may wait for
  // the drive again.
  bool gaveUp() const { return gaveUp_; }
  // The file was cut with nothing held: writing ahead may be tried again.
  void cutAt() { accepting_ = true; }
  // The caller means the file to end at `size`: nothing is written past it.
  void expectEnd(uint64_t size) { expectedEnd_ = size; }

 private:
  struct Failure {
    uint64_t at;  // where the file's content stops
    Outcome outcome;
  };

  bool begin(File file, uint64_t position, char byte);
  bool haveWriter();
  // Queues pieces until they stand a window ahead of `needed`.
  bool queueAhead(File file, uint64_t needed, uint64_t limit);
  // Whether a piece of `count` may go ahead: the room account's.
  bool roomFor(File file, size_t count);
  // Waits until the drive took everything before `needed`, or failed
  // first; false when a break or an end was asked for first.
  bool waitUntilWritten(uint64_t needed);
  void collectDone();
  void collectOldest();
  bool failedBefore(uint64_t end) const { return failure_ && failure_->at < end; }
  // The drive took everything before `needed`, in the pieces collected or
  // the oldest under way.
  bool takenUpTo(uint64_t needed) const {
    return written_ >= needed || written_ + writer_->oldestProgress() >= needed;
  }
  // Waits for the pieces still queued; false when the drive was given up.
  bool finishPieces();
  Outcome giveUp();

  Host host_;
  FillPattern pattern_;
  size_t piece_ = smallestPiece;
  bool active_ = false;
  bool accepting_ = true;
  uint64_t end_ = 0;
  uint64_t written_ = 0;    // the drive took everything before it
  uint64_t queuedEnd_ = 0;  // the end of the pieces queued
  uint64_t expectedEnd_ = std::numeric_limits<uint64_t>::max();
  size_t queued_ = 0;  // pieces not yet collected
  // A wait gave way to a break or an end: the caller is ending, and is not
  // held up again until the settle.
  bool gaveWay_ = false;
  uint32_t asksAtGiveWay_ = 0;
  bool gaveUp_ = false;
  std::optional<Failure> failure_;  // the first piece that failed
  // The room account: what the drive said it had at the last question,
  // less what was queued since; asked again once half of what stood above
  // the near-full mark is used, and for every piece within twice the mark
  // of it. Once the drive itself said it is near full, it is not asked
  // again until the writing ahead starts over.
  bool roomKnown_ = false;
  bool nearFull_ = false;
  uint64_t roomLeft_ = 0;
  uint64_t askAgainBelow_ = 0;
  Outcome met_;
  // Last, so that it finishes its pieces before the pattern goes.
  std::unique_ptr<typename Host::Writer> writer_;
};

// Without a thread to be had, everything is written in the caller's own
// calls.
template <typename Host>
bool WriteAhead<Host>::haveWriter() {
  if (writer_) return true;
  try {
    writer_ = std::make_unique<typename Host::Writer>();
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Only past the file's end: what stands in the file stays as it is until
// the caller writes over it.
template <typename Host>
bool WriteAhead<Host>::begin(File file, uint64_t position, char byte) {
  std::optional<uint64_t> size = host_.sizeOf(file);
  if (!size || *size > position) return false;
  if (!pattern_.holdFor(byte) || !haveWriter()) {
    accepting_ = false;
    return false;
  }
  active_ = true;
  gaveWay_ = false;
  end_ = written_ = queuedEnd_ = position;
  failure_.reset();
  roomKnown_ = nearFull_ = false;
  writer_->keepOnly(std::numeric_limits<uint64_t>::max());
  return true;
}

template <typename Host>
auto WriteAhead<Host>::take(File file, uint64_t position, const char* data, size_t count,
                            uint64_t limit) -> Taken {
  if (!accepting_ || gaveUp_ || count == 0) return Taken::declined;
  if (active_ && position != end_) return Taken::declined;
  // Only the one byte is written ahead; anything else meets the drive.
  if (!active_ && !begin(file, position, data[0])) return Taken::declined;
  if (!pattern_.matches(data, count)) return Taken::declined;
  uint64_t needed = position + count;
  limit = std::min(limit, expectedEnd_);
  collectDone();
  if (!queueAhead(file, needed, limit) && queuedEnd_ < needed) {
    accepting_ = false;
    return Taken::declined;
  }
  // Only bytes a queued piece holds may be answered ahead of the drive.
  if (!waitUntilWritten(needed) && queuedEnd_ >= needed) {
    end_ = needed;
    return Taken::all;
  }
  // Struck before bytes answered ahead of the drive: the settle tells it.
  if (failedBefore(position)) {
    accepting_ = false;
    return Taken::declined;
  }
  if (failedBefore(needed)) {
    accepting_ = false;
    // A file system may refuse a large write for want of room sooner than
    // the small ones that fill the same room, and another program may have
    // taken room meanwhile: the caller's own write meets the drive there.
    if (host_.lacksRoom(failure_->outcome.error)) return Taken::declined;
    met_ = {static_cast<size_t>(failure_->at - position), failure_->outcome.error};
    end_ = failure_->at;
    failure_.reset();
    return Taken::failed;
  }
  if (!takenUpTo(needed)) {
    accepting_ = false;
    return Taken::declined;
  }
  end_ = needed;
  return Taken::all;
}

// Near the full drive a file system may refuse a large write sooner than
// the small ones that would fill the same room, so there the blocks meet
// the drive as they come, as without the thread.
template <typename Host>
bool WriteAhead<Host>::queueAhead(File file, uint64_t needed, uint64_t limit) {
  uint64_t window = needed + 2 * piece_;
  try {
    while (!failure_ && queuedEnd_ < std::min(window, limit)) {
      size_t count =
          static_cast<size_t>(std::min<uint64_t>({piece_, pattern_.size(), limit - queuedEnd_}));
      if (!roomFor(file, count)) break;
      writer_->startWrite(file, pattern_.bytes(), count, queuedEnd_);
      ++queued_;
      queuedEnd_ += count;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The drive is asked at most once a piece, and far from full only a few
// times a fill: each question costs a call into the file system, a slow
// one through FUSE.
template <typename Host>
bool WriteAhead<Host>::roomFor(File file, size_t count) {
  constexpr uint64_t nearFull = uint64_t{4} * largestPiece;
  if (nearFull_) return false;
  if (!roomKnown_ || roomLeft_ < askAgainBelow_) {
    roomLeft_ = host_.room(file);
    roomKnown_ = true;
    // Near the mark the drive's own count is asked for each piece: a file
    // system may spend room on more than the bytes written.
    askAgainBelow_ =
        std::max(2 * nearFull, nearFull + (roomLeft_ - std::min(roomLeft_, nearFull)) / 2);
    if (roomLeft_ < nearFull) {
      nearFull_ = true;
      return false;
    }
  }
  roomLeft_ -= std::min<uint64_t>(roomLeft_, count);
  return true;
}

// Waits a frame at a time, so that a break, a stop or an end is answered
// however slow the drive: the run then ends at the next step, and its close
// settles what was answered ahead. Once a wait gave way, the next ones wait
// a frame at most: the run is ending.
template <typename Host>
bool WriteAhead<Host>::waitUntilWritten(uint64_t needed) {
  auto end = host_.watchForEnd();
  while (!takenUpTo(needed) && !failedBefore(needed) && queued_ > 0) {
    if (writer_->oldestDone()) {
      collectOldest();
      continue;
    }
    if (writer_->awaitOldestFor(framePeriod)) continue;
    host_.attendWhileWaiting();
    if (gaveWay_) return false;
    if (end.asked()) {
      gaveWay_ = true;
      asksAtGiveWay_ = end.asks();
      return false;
    }
  }
  return true;
}

template <typename Host>
void WriteAhead<Host>::collectDone() {
  while (queued_ > 0 && writer_->oldestDone()) collectOldest();
}

template <typename Host>
void WriteAhead<Host>::collectOldest() {
  auto finished = writer_->finishOldest();
  --queued_;
  const Outcome& outcome = finished.outcome;
  if (failure_) return;
  if (outcome.error != 0) {
    failure_ = Failure{finished.offset + outcome.written, outcome};
    written_ = failure_->at;
    return;
  }
  // A piece stopped short at the caller's end, and those after it, add
  // nothing after the gap.
  if (finished.offset == written_) written_ += outcome.written;
  if (outcome.written == finished.count) {
    piece_ = AheadPieces::next(piece_, finished.count, finished.took, pattern_.size());
  }
}

// Nothing past the caller's end is written any more, so the wait is for
// at most the single write under way and the bytes answered ahead.
template <typename Host>
bool WriteAhead<Host>::finishPieces() {
  writer_->keepOnly(end_);
  auto end = host_.watchForEnd();
  // The request a wait gave way to ended the run: any after it gives the
  // drive up. Otherwise the first asked while the settle waits ends the
  // run, and a second gives the drive up.
  auto givesUp = [&] { return gaveWay_ ? end.asks() != asksAtGiveWay_ : end.asksSince() >= 2; };
  while (queued_ > 0) {
    if (writer_->oldestDone()) {
      collectOldest();
      continue;
    }
    if (writer_->awaitOldestFor(framePeriod)) continue;
    host_.attendWhileWaiting();
    if (givesUp()) return false;
  }
  return true;
}

// The thread, and the pattern it writes from, are left to the end of the
// process, still reachable: a write the drive holds may return at any time.
template <typename Host>
auto WriteAhead<Host>::giveUp() -> Outcome {
  struct Left {
    std::unique_ptr<typename Host::Writer> writer;
    FillPattern pattern;
    Left* before;
  };
  static Left* left = nullptr;
  writer_->keepOnly(0);
  try {
    left = new Left{std::move(writer_), std::move(pattern_), left};
  } catch (const std::bad_alloc&) {
    static_cast<void>(writer_.release());
    static_cast<void>(pattern_.release());
  }
  active_ = false;
  accepting_ = false;
  gaveUp_ = true;
  queued_ = 0;
  failure_.reset();
  return {0, Host::notAnswering};
}

// What the file holds ends at the caller's end, as it would without the
// thread: whatever the pieces put beyond it is cut away.
template <typename Host>
auto WriteAhead<Host>::settle(File file) -> Outcome {
  // A drive given up is not waited for again.
  if (gaveUp_) return {0, Host::notAnswering};
  if (!active_) return {};
  if (!finishPieces()) return giveUp();
  active_ = false;
  Outcome answer;
  uint64_t keep = end_;
  if (failedBefore(end_)) {
    keep = failure_->at;
    answer = failure_->outcome;
    accepting_ = false;
  }
  failure_.reset();
  end_ = keep;
  std::optional<uint64_t> size = host_.sizeOf(file);
  if (!size) return {0, host_.lastError()};
  Error placed = host_.placeAt(file, keep, *size > keep);
  // A file system may answer a cut it did not make: what the file holds
  // is looked at again, so a longer file never passes for the caller's.
  if (placed == 0 && *size > keep) {
    std::optional<uint64_t> cutTo = host_.sizeOf(file);
    if (!cutTo) placed = host_.lastError();
    if (cutTo && *cutTo != keep) placed = Host::cutNotMade;
  }
  if (placed != 0 && answer.error == 0) answer = {0, placed};
  return answer;
}

}  // namespace padout::platform
