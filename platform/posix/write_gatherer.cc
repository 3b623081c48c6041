#include "platform/posix/write_gatherer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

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

// Without a thread to be had, everything is written in the caller's own
// calls, as the flush writes it.
bool WriteGatherer::haveWriter() {
  if (writer_) return true;
  try {
    writer_ = std::make_unique<BackgroundWriter>();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool WriteGatherer::take(int fd, uint64_t position, const char* data, size_t count,
                         uint64_t limit) {
  if (!accepting_) return false;
  if (!covers(position, count) && reserving_) {
    writer_->await(reservationTicket_);
    while (reserving_) collectOldest();
  }
  if (failure_ || (!covers(position, count) && !reserveFor(fd, position, limit))) {
    accepting_ = false;
    return false;
  }
  reserveAhead(fd, position + count, limit);
  std::unique_ptr<char[]>& buffer = buffers_[gathering_];
  // Cleared, as what a buffer holds is compared before it is first stored.
  if (!buffer) buffer = std::make_unique<char[]>(capacity);
  if (pending_ == 0) start_ = position;
  store(data, count);
  return true;
}

bool WriteGatherer::reserveAllowed(uint64_t to, uint64_t limit) const {
  return to <= std::min(limit, fileSizeLimit());
}

// Any failure ends reserving: near the full drive, or where the file system
// cannot reserve, each block then meets the disk as it comes.
bool WriteGatherer::reserveFor(int fd, uint64_t position, uint64_t limit) {
  bool extending = reservedStart_ <= position && position <= reservedEnd_;
  uint64_t from = extending ? reservedEnd_ : position;
  uint64_t to = from + reserveChunk;
  if (!reserveAllowed(to, limit) ||
      fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                static_cast<off_t>(reserveChunk)) != 0) {
    return false;
  }
  if (!extending) reservedStart_ = from;
  reservedEnd_ = to;
  reservedAny_ = true;
  return true;
}

// The next chunk is reserved by the writer thread while the one before is
// still being filled, so that the caller seldom waits for the file system.
void WriteGatherer::reserveAhead(int fd, uint64_t position, uint64_t limit) {
  if (reserving_ || reservedEnd_ - position >= reserveChunk) return;
  if (!reserveAllowed(reservedEnd_ + reserveChunk, limit)) return;
  if (!haveWriter()) return;
  reservationTicket_ = writer_->startReserve(fd, reservedEnd_, reserveChunk, reservation);
  reserving_ = true;
}

void WriteGatherer::collectOldest() {
  BackgroundWriter::Finished finished = writer_->finishOldest();
  const WriteOutcome& outcome = finished.outcome;
  if (finished.tag == reservation) {
    reserving_ = false;
    // A refused reservation leaves the blocks after it to meet the disk.
    if (outcome.error == 0) reservedEnd_ = finished.offset + finished.count;
    return;
  }
  if (finished.tag == head) {
    headOutstanding_ = false;
  } else {
    inFlight_[finished.tag] = false;
  }
  if (outcome.error != 0) record({finished.offset + outcome.written, outcome});
}

void WriteGatherer::record(Failure failure) {
  if (!failure_ || failure.at < failure_->at) failure_ = failure;
}

// The call waits for the head, so that a file system that refuses every
// write (gone, shut down, read-only) is met by the call that made the
// hand-over, as without the thread; a failure further on is met by the next
// call that waits for the writer. The writer thread goes on from the head
// to the rest without a pause.
WriteOutcome WriteGatherer::handOver(int fd) {
  if (failure_) return settle(fd);
  if (!haveWriter()) return flush(fd);
  const char* gathered = buffers_[gathering_].get();
  size_t headCount = std::min(pending_, handOverHead);
  headTicket_ = writer_->startWrite(fd, gathered, headCount, start_, head);
  headOutstanding_ = true;
  if (pending_ > headCount) {
    writer_->startWrite(fd, gathered + headCount, pending_ - headCount, start_ + headCount,
                        gathering_);
    inFlight_[gathering_] = true;
  }
  start_ += pending_;
  pending_ = 0;
  gathering_ = 1 - gathering_;
  // The other buffer's write came before the head.
  writer_->await(headTicket_);
  while (headOutstanding_) collectOldest();
  return failure_ ? settle(fd) : WriteOutcome{};
}

WriteOutcome WriteGatherer::flush(int fd) {
  if (!holding() && !failure_) return {};
  while (writer_ && writer_->outstanding() > 0) collectOldest();
  WriteOutcome outcome;
  if (!failure_ && pending_ > 0) {
    outcome = writeAllAt(fd, buffers_[gathering_].get(), pending_, start_);
    if (outcome.error != 0) record({start_ + outcome.written, outcome});
  }
  if (failure_) return settle(fd);
  start_ += pending_;
  pending_ = 0;
  lseek(fd, static_cast<off_t>(start_), SEEK_SET);
  return outcome;
}

// What the file holds ends where the failing write stopped, as it would
// without gathering: whatever later writes put beyond it is cut away.
WriteOutcome WriteGatherer::settle(int fd) {
  while (writer_ && writer_->outstanding() > 0) collectOldest();
  Failure failure = *failure_;
  failure_.reset();
  struct stat status {};
  if (fstat(fd, &status) == 0 && static_cast<uint64_t>(status.st_size) > failure.at) {
    while (ftruncate(fd, static_cast<off_t>(failure.at)) != 0 && errno == EINTR) {
    }
  }
  lseek(fd, static_cast<off_t>(failure.at), SEEK_SET);
  pending_ = 0;
  accepting_ = false;
  return failure.outcome;
}

void WriteGatherer::cutAt(uint64_t size) {
  reservedEnd_ = std::min(reservedEnd_, size);
  reservedStart_ = std::min(reservedStart_, reservedEnd_);
  accepting_ = true;
}

// Cutting a file at its own size drops the blocks allocated past its end.
void WriteGatherer::giveBack(int fd) {
  while (writer_ && writer_->outstanding() > 0) collectOldest();
  if (!reservedAny_) return;
  reservedAny_ = false;
  reservedEnd_ = reservedStart_;
  struct stat status {};
  if (fstat(fd, &status) != 0) return;
  while (ftruncate(fd, status.st_size) != 0 && errno == EINTR) {
  }
}

}  // namespace padout::platform::posix
