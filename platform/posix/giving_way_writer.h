// Writes to a descriptor that a reader or a terminal may hold up (standard
// output, the display, the printer) without waiting for ever: a write held
// up gives way to the break key or a signal that ends the run, and from then
// on the descriptor takes only what it accepts at once, the rest dropped.
#pragma once

#include <cstddef>

namespace padout::platform::posix {

class GivingWayWriter {
 public:
  explicit GivingWayWriter(int fd = -1) : fd_(fd) {}

  int fd() const { return fd_; }
  // A write gave way: nothing written to it waits any more.
  bool gaveWay() const { return gaveWay_; }

  // True when every byte went, or when the write gave way; false on an
  // error of the descriptor's, with `errorNumber` set.
  bool write(const char* data, size_t count);
  // Once the writer gave way: waits at most `milliseconds` for the
  // descriptor to take the bytes.
  bool writeWithin(const char* data, size_t count, int milliseconds);
  int errorNumber() const { return errorNumber_; }
  // The bytes at the end of the last write that were dropped.
  size_t unwritten() const { return unwritten_; }

 private:
  bool writeWhatGoes(const char* data, size_t count, int milliseconds = 0);

  int fd_;
  bool gaveWay_ = false;
  int errorNumber_ = 0;
  size_t unwritten_ = 0;
};

}  // namespace padout::platform::posix
