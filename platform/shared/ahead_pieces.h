// The sizes of the pieces a host's writer thread writes the fill ahead in:
// about half a frame of the drive's own observed time, so that a wait for
// one is short on a drive of any speed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace padout::platform {

struct AheadPieces {
  static constexpr size_t smallest = 4096;
  static constexpr size_t largest = size_t{512} << 10;
  static constexpr std::chrono::microseconds time{20000};

  // The next pieces' size, from the drive's time for `count` bytes, at most
  // `largestHeld` (the pattern the pieces are written from). A piece much
  // quicker than its time says little of the drive's rate: the next is at
  // most twice as large.
  static size_t next(size_t piece, size_t count, std::chrono::nanoseconds took,
                     size_t largestHeld) {
    auto nanoseconds = std::max<int64_t>(took.count(), 1);
    auto fits = static_cast<uint64_t>(count) *
                static_cast<uint64_t>(std::chrono::nanoseconds(time).count()) /
                static_cast<uint64_t>(nanoseconds);
    uint64_t grown = std::min<uint64_t>({fits, uint64_t{piece} * 2, largest, largestHeld});
    return std::max(smallest, static_cast<size_t>(grown) / smallest * smallest);
  }
};

}  // namespace padout::platform
