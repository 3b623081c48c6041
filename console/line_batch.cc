/*
 * Turns ranges of progress counts into ready-made lines in one buffer and writes them out many at
 * a time. emit walks the range: when the buffer lacks the next count, place patches the buffer
 * forward or rebuilds it, and the lines covered are then marked as due. finish must run before
 * place, since place overwrites lines that may still be waiting. Lines left due stay in the buffer
 * until a later emit or finish.
 */
#include "console/line_batch.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace padout {

namespace {

// `value`'s decimal digits, `digits` of them, ending before `end`.
void putDigits(char* end, int64_t value, int digits) {
  for (int index = 0; index < digits; ++index) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// The same `count` digits into each line of a group. Most often one digit
// changes, sometimes two: stores of a known width, not a copy each.
template <int width>
void patchEach(char* at, ptrdiff_t stride, const char* wanted) {
  char digits[width];
  std::memcpy(digits, wanted, width);
  for (int line = 0; line < LineBatch::group; ++line, at += stride) {
    std::memcpy(at, digits, width);
  }
}

void patchGroup(char* at, ptrdiff_t stride, const char* wanted, int count) {
  switch (count) {
    case 0:
      return;
    case 1:
      return patchEach<1>(at, stride, wanted);
    case 2:
      return patchEach<2>(at, stride, wanted);
    case 3:
      return patchEach<3>(at, stride, wanted);
    default:
      for (int line = 0; line < LineBatch::group; ++line, at += stride) {
        std::memcpy(at, wanted, static_cast<size_t>(count));
      }
  }
}

}  // namespace

bool LineBatch::sameForm(const LineReplay& form) const {
  // Past the sign, only the digits may differ.
  size_t tail = form.numberLength - 1u;
  // Equal number lengths put the tail at the same offset: the character after the digits, the
  // zone, the text and CR LF.
  return valid_ && form.length() == length_ && form.numberLength == form_.numberLength &&
         std::memcmp(form.line.data() + tail, form_.line.data() + tail, length_ - tail) == 0;
}

bool LineBatch::holds(const LineReplay& form, int64_t count) const {
  return sameForm(form) && base_ <= count && count < base_ + built_;
}

void LineBatch::emit(const LineReplay& form, int32_t first, int32_t last, platform::Dos& dos) {
  for (int64_t count = first; count <= last;) {
    if (!holds(form, count)) {
      finish(dos);
      place(form, count);
    }
    int64_t index = count - base_;
    // A gap or a step back cannot join the waiting range, so that range is written and a new,
    // empty one starts here.
    if (index != dueTo_) {
      finish(dos);
      dueFrom_ = dueTo_ = index;
    }
    int64_t end = std::min<int64_t>(last, base_ + built_ - 1);
    dueTo_ = end - base_ + 1;
    if (dueTo_ == lines_) finish(dos);
    count = end + 1;
  }
}

void LineBatch::finish(platform::Dos& dos) {
  if (dueTo_ <= dueFrom_) return;
  // Refused or short writes are ignored, as DOS ignores them.
  dos.write(platform::stdHandle::output, lineAt(dueFrom_),
            static_cast<uint16_t>((dueTo_ - dueFrom_) * static_cast<int64_t>(length_)));
  dueFrom_ = dueTo_;
}

void LineBatch::place(const LineReplay& form, int64_t count) {
  int64_t base = count - count % group;
  // Patching needs a full buffer that ends right where `base` begins; one cut short lacks groups
  // to patch.
  if (sameForm(form) && base == base_ + lines_ && built_ == lines_) {
    advance();
  } else {
    rebuild(form, base);
  }
  dueFrom_ = dueTo_ = count - base_;
}

void LineBatch::rebuild(const LineReplay& form, int64_t base) {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
  form_ = form;
  length_ = form.length();
  valid_ = true;
  int digits = form.numberLength - 2;
  upperDigits_ = digits - 3;
  upperEnd_ = 1;
  for (int digit = 0; digit < upperDigits_; ++digit) upperEnd_ *= 10;
  base_ = base;
  // Whole groups only, as advance patches by the group: a 21-byte line gives 65,535 / 21,000 = 3
  // groups, so 3,000 lines and 63,000 bytes, within the 16-bit length finish passes.
  lines_ = static_cast<int64_t>(capacity / (group * length_)) * group;
  built_ = 0;
  const char* digitsEnd = form.bytes() + 1 + digits;
  // With four digits upperEnd_ is 10, so a buffer based at 9000 stops after 9999 with 1,000 lines
  // built.
  for (; built_ < lines_ && (base_ + built_) / group < upperEnd_; ++built_) {
    char* line = lineAt(built_);
    std::memcpy(line, form.bytes(), length_);
    putDigits(line + (digitsEnd - form.bytes()), base_ + built_, digits);
  }
}

// Each group's counts move on by the buffer's length: the upper digits
// change, the last three stay.
void LineBatch::advance() {
  base_ += lines_;
  int64_t groups = built_ / group;
  built_ = 0;
  for (int64_t group_ = 0; group_ < groups; ++group_) {
    int64_t upper = (base_ + group_ * group) / group;
    if (upper >= upperEnd_) break;
    char* first = lineAt(group_ * group);
    char* upperStart = first + 1;
    char fresh[16];
    putDigits(fresh + upperDigits_, upper, upperDigits_);
    // When three groups move from 15000 to 18000, 15 becomes 18 and 16 becomes 19, one digit each,
    // but 17 becomes 20 and both digits are patched.
    int changed = 0;
    while (changed < upperDigits_ && fresh[changed] == upperStart[changed]) ++changed;
    int count = upperDigits_ - changed;
    char* at = upperStart + changed;
    patchGroup(at, static_cast<ptrdiff_t>(length_), fresh + changed, count);
    built_ += group;
  }
}

}  // namespace padout
