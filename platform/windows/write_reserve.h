// One file's blocks gathered into large writes, but only inside space the
// file system reserved ahead: a gathered block is answered in full before
// it reaches the disk, so the disk must not be able to refuse it later.
// Gathering only ever appends at the file's end, which is all a fill does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace padout::platform::windows {

// What the gathering needs of the file.
class ReservableFile {
 public:
  virtual ~ReservableFile() = default;
  // Space allocated for `total` bytes from the start, the size kept.
  virtual bool reserve(uint64_t total) = 0;
};

class WriteReserve {
 public:
  static constexpr size_t capacity = size_t{1} << 20;
  static constexpr uint64_t chunk = uint64_t{1} << 20;
  // A reservation always covers the block that asked for it.
  static_assert(chunk >= 0xFFFF);

  // False once a reservation failed or was not allowed: every block then
  // goes straight to the file.
  bool accepting() const { return accepting_; }
  std::span<const char> pending() const { return {buffer_.get(), pending_}; }
  uint64_t reservedEnd() const { return reservedEnd_; }

  // Takes `count` bytes that go at `end`, the file's end, reserving the next
  // chunk first when they lie beyond what is reserved and the reservation
  // stays within `limit`. A reservation needs nothing pending: the caller
  // writes it out first (`needsFlush`). False: the caller writes the block
  // itself.
  bool take(ReservableFile& file, uint64_t end, const char* data, size_t count, uint64_t limit);
  // Whether `take` would want what is pending written out first.
  bool needsFlush(uint64_t end, size_t count) const;
  // What was pending has been written, or lost with the write that failed.
  void flushed(bool failed);
  // The file was cut at `size` with nothing pending: what was reserved past
  // it may be gone, and reserving may be tried again.
  void cutAt(uint64_t size) {
    if (size < reservedEnd_) reservedEnd_ = size;
    accepting_ = true;
  }
  // Whether a reservation was ever made, to be given back at the end.
  bool reservedAny() const { return reservedEnd_ > 0; }

 private:
  bool covers(uint64_t end, size_t count) const { return end + count <= reservedEnd_; }

  std::unique_ptr<char[]> buffer_;
  size_t pending_ = 0;
  uint64_t reservedEnd_ = 0;
  bool accepting_ = true;
};

}  // namespace padout::platform::windows
