#include "platform/posix/write_ahead.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include "platform/posix/host_signals.h"

namespace padout::platform::posix {

// Without a thread to be had, everything is written in the caller's own
// calls.
bool WriteAhead::haveWriter() {
  if (writer_) return true;
  try {
    writer_ = std::make_unique<BackgroundWriter>();
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Only past the file's end: what stands in the file stays as it is until
// the caller writes over it.
bool WriteAhead::begin(int fd, uint64_t position, char byte) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || static_cast<uint64_t>(status.st_size) > position) return false;
  if (!pattern_.holdFor(byte) || !haveWriter()) {
    accepting_ = false;
    return false;
  }
  active_ = true;
  end_ = written_ = queuedEnd_ = position;
  failure_.reset();
  return true;
}

WriteAhead::Taken WriteAhead::take(int fd, uint64_t position, const char* data, size_t count,
                                   uint64_t limit) {
  if (!accepting_ || count == 0) return Taken::declined;
  if (active_ && position != end_) return Taken::declined;
  // Only the one byte is written ahead; anything else meets the drive.
  if (!active_ && !begin(fd, position, data[0])) return Taken::declined;
  if (!pattern_.matches(data, count)) return Taken::declined;
  uint64_t needed = position + count;
  collectDone();
  if (!queueAhead(fd, needed, limit) && queuedEnd_ < needed) {
    accepting_ = false;
    return Taken::declined;
  }
  if (!waitUntilWritten(needed)) {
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
    met_ = {static_cast<size_t>(failure_->at - position), failure_->outcome.error};
    end_ = failure_->at;
    failure_.reset();
    return Taken::failed;
  }
  if (written_ < needed) {
    accepting_ = false;
    return Taken::declined;
  }
  end_ = needed;
  return Taken::all;
}

namespace {

// Near the full drive a file system may refuse a large write sooner than
// the small ones that would fill the same room, so there the blocks meet
// the drive as they come, as without the thread.
bool roomFarFromFull(int fd) {
  constexpr uint64_t nearFull = uint64_t{4} * WriteAhead::largestPiece;
  struct statvfs room {};
  if (fstatvfs(fd, &room) != 0) return false;
  return static_cast<uint64_t>(room.f_bavail) * room.f_frsize >= nearFull;
}

}  // namespace

bool WriteAhead::queueAhead(int fd, uint64_t needed, uint64_t limit) {
  uint64_t window = needed + 2 * piece_;
  try {
    while (!failure_ && queuedEnd_ < std::min(window, limit) && roomFarFromFull(fd)) {
      size_t count =
          static_cast<size_t>(std::min<uint64_t>({piece_, pattern_.size(), limit - queuedEnd_}));
      lastTicket_ = writer_->startWrite(fd, pattern_.bytes(), count, queuedEnd_, 0);
      ++queued_;
      queuedEnd_ += count;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Waits a frame at a time, so that a break or an ending signal is answered
// however slow the drive: the run then ends at the next step, and its close
// settles what was answered ahead. A stop waits for the piece under way,
// about half a frame of the drive's time, and is taken at the next frame.
bool WriteAhead::waitUntilWritten(uint64_t needed) {
  uint32_t interruptsThen = HostSignals::interruptCount();
  while (written_ < needed && !failedBefore(needed) && queued_ > 0) {
    if (writer_->oldestDone()) {
      collectOldest();
      continue;
    }
    if (writer_->awaitFor(lastTicket_ + 1 - queued_,
                          std::chrono::milliseconds(HostSignals::framePeriodMilliseconds))) {
      continue;
    }
    if (HostSignals::endAskedSince(interruptsThen)) return false;
  }
  return true;
}

void WriteAhead::collectDone() {
  while (queued_ > 0 && writer_->oldestDone()) collectOldest();
}

void WriteAhead::collectOldest() {
  BackgroundWriter::Finished finished = writer_->finishOldest();
  --queued_;
  const WriteOutcome& outcome = finished.outcome;
  if (failure_) return;
  if (outcome.error != 0) {
    failure_ = Failure{finished.offset + outcome.written, outcome};
    written_ = failure_->at;
    return;
  }
  written_ = finished.offset + finished.count;
  adaptPiece(finished.count, finished.took);
}

void WriteAhead::adaptPiece(size_t count, std::chrono::nanoseconds took) {
  piece_ = AheadPieces::next(piece_, count, took, pattern_.size());
}

// What the file holds ends at the caller's end, as it would without the
// thread: whatever the pieces put beyond it is cut away.
WriteOutcome WriteAhead::settle(int fd) {
  if (!active_) return {};
  while (queued_ > 0) collectOldest();
  active_ = false;
  WriteOutcome answer;
  uint64_t keep = end_;
  if (failedBefore(end_)) {
    keep = failure_->at;
    answer = failure_->outcome;
    accepting_ = false;
  }
  failure_.reset();
  end_ = keep;
  struct stat status {};
  if (fstat(fd, &status) != 0) return {0, errno};
  if (static_cast<uint64_t>(status.st_size) > keep) {
    int cut;
    while ((cut = ftruncate(fd, static_cast<off_t>(keep))) != 0 && errno == EINTR) {
    }
    if (cut != 0 && answer.error == 0) answer = {0, errno};
  }
  if (lseek(fd, static_cast<off_t>(keep), SEEK_SET) < 0 && answer.error == 0) {
    answer = {0, errno};
  }
  return answer;
}

}  // namespace padout::platform::posix
