// The last progress line, kept so that the same line with the next count is
// redrawn by changing only the digits that differ, and sent on in one piece
// while output is redirected.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace padout {

struct LineReplay {
  static constexpr size_t capacity = 48;

  bool valid = false;
  // Where the line began: the placed cursor, and the output column.
  int row = 0;
  int column = 0;
  int outputColumn = 0;
  int32_t value = 0;
  bool zone = false;
  uint8_t numberLength = 0;
  uint8_t zoneLength = 0;
  uint8_t textLength = 0;
  // The number text, the zone blanks, the text, then CR LF. Not a char
  // array, so that stores to it leave the console's fields in registers.
  std::array<char8_t, capacity> line{};
  // The text once more, apart from the digits that change at every step.
  std::array<char8_t, capacity> text{};

  bool follows(int atRow, int atColumn, int atOutputColumn, int32_t next, bool withZone,
               std::string_view nextText) const {
    return valid && next - 1 == value && atRow == row && atColumn == column &&
           atOutputColumn == outputColumn && withZone == zone && nextText.size() == textLength &&
           std::memcmp(nextText.data(), text.data(), textLength) == 0;
  }

  // Advances the number text by one: the index of the first character that
  // changed, or -1 when the text grows a digit.
  int increment() {
    int index = numberLength - 2;
    ++value;
    if (line[index] != u8'9') {
      ++line[index];
      return index;
    }
    --value;
    while (index >= 1 && line[index] == u8'9') line[index--] = u8'0';
    if (index < 1) return -1;
    ++line[index];
    ++value;
    return index;
  }

  // The largest value whose text is as long as the one on screen.
  int32_t largestOfSameLength() const {
    int64_t largest = 9;
    for (int digits = numberLength - 2; digits > 1; --digits) largest = largest * 10 + 9;
    return static_cast<int32_t>(largest < INT32_MAX ? largest : INT32_MAX);
  }

  // Advances the number text by `steps`, which keep its length: the index
  // of the first character that changed.
  int advance(int32_t steps) {
    value += steps;
    int index = numberLength - 2;
    int first = index;
    int carry = steps;
    while (carry != 0) {
      int digit = (line[index] - u8'0') + carry % 10;
      carry = carry / 10 + digit / 10;
      line[index] = static_cast<char8_t>(u8'0' + digit % 10);
      first = index--;
    }
    return first;
  }

  size_t length() const { return size_t{numberLength} + zoneLength + textLength + 2; }
  const char* bytes() const { return reinterpret_cast<const char*>(line.data()); }
};

}  // namespace padout
