// The sizes of the pieces a host's writer thread writes the fill ahead in:
// about half a frame of the drive's own observed time, so that a wait for
// one is short on a drive of any speed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/shared/frame_period.h"

namespace padout::platform {

struct AheadPieces {
  static constexpr size_t smallest = 4096;
  static constexpr size_t largest = size_t{512} << 10;
  static constexpr std::chrono::microseconds time = framePeriod / 2;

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

// The one byte every piece writes, repeated as far as the largest piece.
// Short of memory, a smaller pattern still writes ahead; without any, every
// block meets the drive as it comes.
class FillPattern {
 public:
  // False when no memory for it could be had.
  bool holdFor(char byte) {
    if (!bytes_) {
      for (size_t size = AheadPieces::largest; size >= AheadPieces::smallest && !bytes_;
           size /= 8) {
        bytes_.reset(new (std::nothrow) char[size]);
        size_ = bytes_ ? size : 0;
      }
      if (!bytes_) return false;
      byte_ = static_cast<char>(~byte);
    }
    if (byte_ != byte) {
      std::memset(bytes_.get(), byte, size_);
      byte_ = byte;
    }
    return true;
  }
  // `count` > 0 bytes of the pattern's byte.
  bool matches(const char* data, size_t count) const {
    return data[0] == byte_ && std::memcmp(data, data + 1, count - 1) == 0;
  }
  const char* bytes() const { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  char byte_ = 0;
};

}  // namespace padout::platform
