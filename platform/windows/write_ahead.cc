#include "platform/windows/write_ahead.h"

#include <winternl.h>

#include <algorithm>
#include <new>
#include <system_error>

namespace padout::platform::windows {

WriteOutcome writeAll(HANDLE file, const char* data, size_t count) {
  WriteOutcome outcome;
  while (outcome.written < count) {
    DWORD done = 0;
    DWORD wanted = static_cast<DWORD>(std::min<size_t>(count - outcome.written, 1u << 30));
    if (!WriteFile(file, data + outcome.written, wanted, &done, nullptr)) {
      outcome.written += done;
      outcome.error = GetLastError();
      break;
    }
    if (done == 0) {
      outcome.error = ERROR_DISK_FULL;
      break;
    }
    outcome.written += done;
  }
  return outcome;
}

namespace {

// The position is the thread's while it holds pieces: a write at an
// offset of its own costs Wine more.
WriteOutcome writeAllAt(HANDLE file, const char* data, size_t count, uint64_t offset) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return {0, GetLastError()};
  return writeAll(file, data, count);
}

std::optional<uint64_t> sizeOf(HANDLE file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

// Near the full drive a file system may refuse a large write sooner than
// the small ones that would fill the same room, so there the blocks meet
// the drive as they come, as without the thread. Asked of the file's own
// handle: a question by the root's name costs Wine an open and a close.
bool roomFarFromFull(HANDLE file) {
  constexpr uint64_t nearFull = uint64_t{4} * AheadPieces::largest;
  FILE_FS_FULL_SIZE_INFORMATION room{};
  IO_STATUS_BLOCK status{};
  if (NtQueryVolumeInformationFile(file, &status, &room, sizeof room, FileFsFullSizeInformation) !=
      0) {
    return false;
  }
  uint64_t unit = uint64_t{room.SectorsPerAllocationUnit} * room.BytesPerSector;
  return static_cast<uint64_t>(room.CallerAvailableAllocationUnits.QuadPart) * unit >= nearFull;
}

}  // namespace

namespace {

class Locked {
 public:
  explicit Locked(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  ~Locked() { ReleaseSRWLockExclusive(&lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  SRWLOCK& lock_;
};

}  // namespace

PieceWriter::PieceWriter() : thread_(&PieceWriter::serve, this) {}

PieceWriter::~PieceWriter() {
  {
    Locked locked(lock_);
    stopping_ = true;
  }
  WakeConditionVariable(&queued_);
  thread_.join();
}

void PieceWriter::start(HANDLE file, const char* data, size_t count, uint64_t offset) {
  {
    Locked locked(lock_);
    Job job{file, data, {}};
    job.finished.offset = offset;
    job.finished.count = count;
    jobs_.push_back(job);
  }
  WakeConditionVariable(&queued_);
}

bool PieceWriter::oldestDone() const {
  Locked locked(lock_);
  return doneCount_ > 0;
}

PieceWriter::Finished PieceWriter::finishOldest() {
  Locked locked(lock_);
  while (doneCount_ == 0) SleepConditionVariableSRW(&done_, &lock_, INFINITE, 0);
  Finished finished = jobs_.front().finished;
  jobs_.pop_front();
  --doneCount_;
  return finished;
}

void PieceWriter::serve() {
  Locked locked(lock_);
  for (;;) {
    while (!stopping_ && doneCount_ == jobs_.size()) {
      SleepConditionVariableSRW(&queued_, &lock_, INFINITE, 0);
    }
    if (doneCount_ == jobs_.size()) return;
    Job job = jobs_[doneCount_];
    ReleaseSRWLockExclusive(&lock_);
    auto started = std::chrono::steady_clock::now();
    job.finished.outcome = writeAllAt(job.file, job.data, job.finished.count, job.finished.offset);
    job.finished.took = std::chrono::steady_clock::now() - started;
    AcquireSRWLockExclusive(&lock_);
    jobs_[doneCount_].finished = job.finished;
    ++doneCount_;
    WakeConditionVariable(&done_);
  }
}

// Without a thread to be had, everything is written in the caller's own
// calls.
bool WriteAhead::haveWriter() {
  if (writer_) return true;
  try {
    writer_ = std::make_unique<PieceWriter>();
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Only past the file's end: what stands in the file stays as it is until
// the caller writes over it.
bool WriteAhead::begin(HANDLE file, uint64_t position, char byte) {
  std::optional<uint64_t> size = sizeOf(file);
  if (!size || *size > position) return false;
  if (!pattern_.holdFor(byte) || !haveWriter()) {
    accepting_ = false;
    return false;
  }
  active_ = true;
  end_ = written_ = queuedEnd_ = position;
  failure_.reset();
  return true;
}

WriteAhead::Taken WriteAhead::take(HANDLE file, uint64_t position, const char* data, size_t count,
                                   uint64_t limit) {
  if (!accepting_ || count == 0) return Taken::declined;
  if (active_ && position != end_) return Taken::declined;
  // Only the one byte is written ahead; anything else meets the drive.
  if (!active_ && !begin(file, position, data[0])) return Taken::declined;
  if (!pattern_.matches(data, count)) return Taken::declined;
  uint64_t needed = position + count;
  collectDone();
  if (!queueAhead(file, needed, limit) && queuedEnd_ < needed) {
    accepting_ = false;
    return Taken::declined;
  }
  waitUntilWritten(needed);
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

bool WriteAhead::queueAhead(HANDLE file, uint64_t needed, uint64_t limit) {
  uint64_t window = needed + 2 * piece_;
  try {
    while (!failure_ && queuedEnd_ < std::min(window, limit) && roomFarFromFull(file)) {
      size_t count =
          static_cast<size_t>(std::min<uint64_t>({piece_, pattern_.size(), limit - queuedEnd_}));
      writer_->start(file, pattern_.bytes(), count, queuedEnd_);
      ++queued_;
      queuedEnd_ += count;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// A wait as long as a direct write of the same bytes would take: the
// pieces are about half a frame of the drive's time.
void WriteAhead::waitUntilWritten(uint64_t needed) {
  while (written_ < needed && !failedBefore(needed) && queued_ > 0) collectOldest();
}

void WriteAhead::collectDone() {
  while (queued_ > 0 && writer_->oldestDone()) collectOldest();
}

void WriteAhead::collectOldest() {
  PieceWriter::Finished finished = writer_->finishOldest();
  --queued_;
  const WriteOutcome& outcome = finished.outcome;
  if (failure_) return;
  if (outcome.error != 0) {
    failure_ = Failure{finished.offset + outcome.written, outcome};
    written_ = failure_->at;
    return;
  }
  written_ = finished.offset + finished.count;
  piece_ = AheadPieces::next(piece_, finished.count, finished.took, pattern_.size());
}

// What the file holds ends at the caller's end, as it would without the
// thread: whatever the pieces put beyond it is cut away. Every byte the
// caller was answered was taken by the drive first, so only the cut can
// fail here.
DWORD WriteAhead::settle(HANDLE file) {
  if (!active_) return 0;
  while (queued_ > 0) collectOldest();
  active_ = false;
  failure_.reset();
  std::optional<uint64_t> size = sizeOf(file);
  if (!size) return GetLastError();
  LARGE_INTEGER keep{};
  keep.QuadPart = static_cast<LONGLONG>(end_);
  if (!SetFilePointerEx(file, keep, nullptr, FILE_BEGIN)) return GetLastError();
  if (*size > end_ && !SetEndOfFile(file)) return GetLastError();
  return 0;
}

}  // namespace padout::platform::windows
