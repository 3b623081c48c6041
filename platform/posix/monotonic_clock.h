// The clock that timeouts and key waits are measured on: it never jumps
// when the wall clock is set.
#pragma once

#include <time.h>

#include <cstdint>

namespace padout::platform::posix {

inline int64_t nowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace padout::platform::posix
