// One thread that writes pieces at their offsets, in the order queued. It
// waits on Windows' own slim lock and condition variables, which Wine keeps
// out of its server.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <thread>

#include "platform/shared/write_ahead.h"
#include "platform/windows/write_all.h"

namespace padout::platform::windows {

class PieceWriter {
 public:
  using Finished = FinishedPiece<DWORD>;

  PieceWriter();
  // Writes what was queued before it stops.
  ~PieceWriter();
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  // `data` must stay untouched until the piece is finished. Once a piece
  // fails, those after it finish unwritten (ERROR_OPERATION_ABORTED), until
  // one is started with none left to collect.
  void startWrite(HANDLE file, const char* data, size_t count, uint64_t offset);
  bool oldestDone() const;
  // Waits at most `timeout` for the oldest piece not yet collected; false
  // when it was not done by then.
  bool awaitOldestFor(std::chrono::milliseconds timeout);
  // Waits for the oldest piece not yet collected.
  Finished finishOldest();
  // The bytes of the oldest piece not yet collected written so far.
  size_t oldestProgress() const;
  // From now on nothing at or past `end` is written: a piece stops there,
  // short and without an error, within one single write.
  void keepOnly(uint64_t end) { keepBelow_.store(end); }

 private:
  struct Job {
    HANDLE file;
    const char* data;
    Finished finished;
  };
  void serve();
  WriteOutcome writeWanted(const Job& job);

  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE queued_ = CONDITION_VARIABLE_INIT;
  CONDITION_VARIABLE done_ = CONDITION_VARIABLE_INIT;
  std::deque<Job> jobs_;  // from the oldest not collected
  size_t doneCount_ = 0;  // the first jobs_ that are done
  bool stopping_ = false;
  bool failed_ = false;  // a job failed since the queue was last empty
  std::atomic<uint64_t> keepBelow_{~uint64_t{0}};
  std::atomic<size_t> progress_{0};  // of the piece under way
  std::thread thread_;
};

}  // namespace padout::platform::windows
