// Writes to a handle that a reader may hold up (standard output, the
// printer: a pipe nobody reads) without waiting on it for ever: the bytes
// go on a thread of their own, and a write held up gives way to a break or
// an end asked for after it began. From then on nothing more is written
// there.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/shared/end_requests.h"

namespace padout::platform::windows {

class GivingWayWriter {
 public:
  enum class Outcome { written, gaveWay, failed };

  // An owned handle is closed once nothing is written to it any more, by
  // the thread where a write is still held up there.
  GivingWayWriter(HANDLE handle, bool owned, const EndRequests& requests);
  ~GivingWayWriter();
  GivingWayWriter(const GivingWayWriter&) = delete;
  GivingWayWriter& operator=(const GivingWayWriter&) = delete;

  // Once a write gave way, every later one gives way at once.
  Outcome write(const char* data, size_t count);

 private:
  struct Thread;

  HANDLE handle_;
  bool owned_;
  const EndRequests& requests_;
  // Shared with the thread, since a write held up outlives the writer.
  std::shared_ptr<Thread> thread_;
  bool gaveWay_ = false;
};

}  // namespace padout::platform::windows
