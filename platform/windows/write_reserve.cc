#include "platform/windows/write_reserve.h"

#include <cstring>

namespace padout::platform::windows {

bool WriteReserve::needsFlush(uint64_t end, size_t count) const {
  if (pending_ == 0) return false;
  return pending_ + count > capacity || (accepting_ && !covers(end, count));
}

bool WriteReserve::take(ReservableFile& file, uint64_t end, const char* data, size_t count,
                        uint64_t limit) {
  if (!accepting_ || needsFlush(end, count)) return false;
  if (!covers(end, count)) {
    uint64_t wanted = end + chunk;
    // Near the full drive, or where the file system cannot reserve, each
    // block meets the disk as it comes.
    if (wanted > limit || !file.reserve(wanted)) {
      accepting_ = false;
      return false;
    }
    reservedEnd_ = wanted;
  }
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
  std::memcpy(buffer_.get() + pending_, data, count);
  pending_ += count;
  return true;
}

void WriteReserve::flushed(bool failed) {
  pending_ = 0;
  if (failed) accepting_ = false;
}

}  // namespace padout::platform::windows
