#include "platform/windows/piece_writer.h"

#include "platform/shared/ahead_pieces.h"

namespace padout::platform::windows {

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
  // The lock is let go before the join, since serve must take it again to write what is left and
  // return.
  WakeConditionVariable(&queued_);
  thread_.join();
}

void PieceWriter::startWrite(HANDLE file, const char* data, size_t count, uint64_t offset) {
  {
    Locked locked(lock_);
    if (jobs_.empty()) failed_ = false;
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

bool PieceWriter::awaitOldestFor(std::chrono::milliseconds timeout) {
  Locked locked(lock_);
  if (doneCount_ == 0 && !jobs_.empty()) {
    SleepConditionVariableSRW(&done_, &lock_, static_cast<DWORD>(timeout.count()), 0);
  }
  return doneCount_ > 0 || jobs_.empty();
}

PieceWriter::Finished PieceWriter::finishOldest() {
  // Needs a piece queued: with none, doneCount_ stays 0 and the wait goes on.
  Locked locked(lock_);
  while (doneCount_ == 0) SleepConditionVariableSRW(&done_, &lock_, INFINITE, 0);
  Finished finished = jobs_.front().finished;
  jobs_.pop_front();
  --doneCount_;
  return finished;
}

size_t PieceWriter::oldestProgress() const {
  Locked locked(lock_);
  if (jobs_.empty()) return 0;
  if (doneCount_ > 0) return jobs_.front().finished.outcome.written;
  return progress_.load();
}

// In single writes of a bounded size, as far as the bytes are still wanted.
// The position is the thread's while it holds pieces: a write at an offset
// of its own costs Wine more.
WriteOutcome PieceWriter::writeWanted(const Job& job) {
  const Finished& what = job.finished;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(what.offset);
  if (!SetFilePointerEx(job.file, at, nullptr, FILE_BEGIN)) return {0, GetLastError()};
  return platform::writeWanted<DWORD>(what.count, what.offset, keepBelow_, progress_,
                                      [&](size_t done, size_t count, uint64_t) {
                                        return writeAll(job.file, job.data + done, count);
                                      });
}

void PieceWriter::serve() {
  Locked locked(lock_);
  for (;;) {
    while (!stopping_ && doneCount_ == jobs_.size()) {
      SleepConditionVariableSRW(&queued_, &lock_, INFINITE, 0);
    }
    if (doneCount_ == jobs_.size()) return;
    Job job = jobs_[doneCount_];
    // After a failure nothing more is written, so a fault leaves no hole.
    job.finished.outcome = {0, ERROR_OPERATION_ABORTED};
    if (!failed_) {
      ReleaseSRWLockExclusive(&lock_);
      auto started = std::chrono::steady_clock::now();
      job.finished.outcome = writeWanted(job);
      job.finished.took = std::chrono::steady_clock::now() - started;
      AcquireSRWLockExclusive(&lock_);
      failed_ = job.finished.outcome.error != 0;
    }
    jobs_[doneCount_].finished = job.finished;
    // Under the lock, so the next piece never shows this one's progress.
    progress_.store(0);
    ++doneCount_;
    WakeConditionVariable(&done_);
  }
}

}  // namespace padout::platform::windows
