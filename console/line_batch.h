// Redirected progress lines sent a buffer at a time. Lines of one form
// differ only in the count's digits, and the lines of a thousand counts
// that share every digit but the last three differ only in those: so each
// buffer is built from the one before it by changing the digits above the
// last three, which is most often one character a line.
#pragma once

#include <cstdint>
#include <memory>

#include "console/line_replay.h"
#include "platform/dos.h"

namespace padout {

class LineBatch {
 public:
  // The most one write to standard output takes.
  static constexpr size_t capacity = 0xFFFF;
  static constexpr int32_t group = 1000;

  // Lines of this form are batched when the count has four digits or more.
  static bool suits(const LineReplay& form) { return form.numberLength - 2 >= 4; }

  // The lines of the counts `first` to `last`, in the form `form` has, are
  // due: whole buffers go to standard output, the rest waits for `finish`
  // or for the next lines that follow on. `last` keeps the form's length.
  void emit(const LineReplay& form, int32_t first, int32_t last, platform::Dos& dos);
  // Writes the lines that are due and not yet written.
  void finish(platform::Dos& dos);

 private:
  bool sameForm(const LineReplay& form) const;
  bool holds(const LineReplay& form, int64_t count) const;
  void place(const LineReplay& form, int64_t count);
  void rebuild(const LineReplay& form, int64_t base);
  void advance();
  char* lineAt(int64_t index) { return buffer_.get() + index * length_; }

  std::unique_ptr<char[]> buffer_;
  bool valid_ = false;
  LineReplay form_;
  size_t length_ = 0;
  int upperDigits_ = 0;   // the digits above the last three
  int64_t upperEnd_ = 0;  // the first upper value with one digit more
  int64_t base_ = 0;      // the count of the buffer's first line
  int64_t lines_ = 0;     // lines the buffer holds, whole groups
  int64_t built_ = 0;     // lines built, fewer where the form's counts end
  int64_t dueFrom_ = 0;   // lines due and not yet written, by index
  int64_t dueTo_ = 0;
};

}  // namespace padout
