// The fill file: one file in the drive's root, written in 512-character
// blocks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace padout {

// The fill file's name in the drive's root, as the program writes it; DOS
// raises a to z, so the drive holds it as FILL$$$$.UP.
inline constexpr std::string_view fillFileName = "fill$$$$.Up";

// The fill file's path on the drive the text names, or on the current one.
std::string fillPath(std::string_view driveText);

// Whether a failure was a sharing or lock violation: only DOS 3 and later
// tell, through the extended error.
bool sharingOrLockViolation(platform::Dos& dos, bool dos3OrLater);

class FillFile {
 public:
  static constexpr uint16_t blockSize = 512;

  // What the fill file is doing while one of its DOS calls runs, for the
  // critical-error handler that runs inside that call.
  struct UnderWay {
    enum class What : uint8_t {
      other,
      // The handle of a file just created, closed by `open`.
      closingNewFile,
      // `closeAll`: its writes, its move to the end and its close.
      closing,
      // A release's close; whatever it meets is ignored.
      releasing,
      // The close after the full drive: it still commits what the drive
      // took, and a failure there is the run's answer.
      closingAfterFullDrive,
    };
    What what = What::other;
    uint16_t handle = 0;
  };

  FillFile(platform::Dos& dos, bool dos3OrLater);

  void open(std::string_view path);
  void write(std::string_view text) {
    for (char character : text) write(character);
  }
  // The fill step's hand-over: one store, and a block write every 512th.
  void write(char character) {
    if (count_ == blockSize) writeBlock();
    buffer_[count_++] = static_cast<char8_t>(character);
  }
  // Characters that go into the buffer before a block must be written.
  uint16_t roomInBuffer() const { return static_cast<uint16_t>(blockSize - count_); }
  // `count` copies of one character, within roomInBuffer.
  void writeRun(char character, uint16_t count) {
    std::fill_n(buffer_.begin() + count_, count, static_cast<char8_t>(character));
    count_ = static_cast<uint16_t>(count_ + count);
  }
  // The characters the program means to hand over in all, told to the
  // system, which may then make ready for them; a hint only.
  void expectCharacters(uint32_t count);
  void closeAll();
  void release();

  bool isOpen() const { return open_; }
  const UnderWay& underWay() const { return underWay_; }

 private:
  void writeBlock();
  const char* bufferBytes() const { return reinterpret_cast<const char*>(buffer_.data()); }
  void judgeWrite(const platform::DosAnswer& answer, uint16_t asked);
  // 70 for a sharing or lock violation on DOS 3 and later, else 75.
  uint16_t accessErrorNumber();
  bool fullDriveReported();
  // `open`: the handle is still to be closed, else it was closed already.
  [[noreturn]] void endByFullDrive(bool open = true);
  std::string systemPath(std::string_view path);
  void createAndCloseNew(const std::string& path);
  platform::DosAnswer reopenAfterCreate(const std::string& path);

  platform::Dos& dos_;
  bool dos3OrLater_;
  bool open_ = false;
  bool truncatePending_ = false;
  UnderWay underWay_;
  uint16_t handle_ = 0;
  uint16_t count_ = 0;
  // Not a char array, so that the fill step's store leaves the record's
  // fields in registers.
  std::array<char8_t, blockSize> buffer_{};
};

}  // namespace padout
