// The sizes of the pieces a host's writer thread writes the fill ahead in:
// about half a frame of the drive's own observed time, so that a wait for
// one is short on a drive of any speed.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/shared/frame_period.h"
#include "platform/shared/write_all.h"

namespace padout::platform {

struct AheadPieces {
  static constexpr size_t smallest = 4096;
  static constexpr size_t largest = size_t{512} << 10;
  static constexpr std::chrono::microseconds time = framePeriod / 2;
  // The most one write call of a piece takes: a drive that slows down in
  // the middle of a large piece holds its thread up for no longer than this
  // takes at the new pace (under a second at 60 kB a second), and a piece
  // no longer wanted stops after it.
  static constexpr size_t singleWrite = size_t{48} << 10;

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

// A piece's `count` bytes for `offset` in single writes of at most
// AheadPieces::singleWrite, each by `writeAt(done, count, at)` for the
// bytes from `done` on, as far as they lie below `keepBelow`; what the
// drive took so far is kept in `progress` after each.
template <typename Error, typename WriteAt>
WriteOutcome<Error> writeWanted(size_t count, uint64_t offset,
                                const std::atomic<uint64_t>& keepBelow,
                                std::atomic<size_t>& progress, WriteAt writeAt) {
  WriteOutcome<Error> outcome;
  while (outcome.written < count) {
    uint64_t at = offset + outcome.written;
    uint64_t wanted = keepBelow.load();
    if (at >= wanted) break;
    size_t single = static_cast<size_t>(
        std::min<uint64_t>({count - outcome.written, AheadPieces::singleWrite, wanted - at}));
    WriteOutcome<Error> step = writeAt(outcome.written, single, at);
    outcome.written += step.written;
    progress.store(outcome.written);
    if (step.error != 0) {
      outcome.error = step.error;
      break;
    }
  }
  return outcome;
}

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
  // Let go of, for a thread that may still write from it.
  char* release() { return bytes_.release(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  char byte_ = 0;
};

}  // namespace padout::platform
