// The last line written as a number, an optional zone, a text and a line end,
// kept so that the same line with the next count is redrawn by changing only
// the digits that differ, and sent on in one piece while redirected.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace padout {

struct LineReplay {
  enum class Phase : uint8_t { idle, afterNumber, afterZone, afterText };
  static constexpr size_t capacity = 48;

  bool valid = false;
  Phase phase = Phase::idle;
  // Where the line began: the screen cursor, and the output column.
  int row = 0;
  int column = 0;
  int outputColumn = 0;
  int32_t value = 0;
  bool zone = false;
  uint8_t numberLength = 0;
  uint8_t zoneLength = 0;
  uint8_t textLength = 0;
  // The column after each piece, screen or output column.
  int afterNumber = 0;
  int afterZone = 0;
  int afterText = 0;
  // The number text, the zone blanks, the text, then CR LF.
  std::array<char, capacity> line{};

  bool startsAt(int atRow, int atColumn, int atOutputColumn, int32_t next) const {
    return valid && phase == Phase::idle && next - 1 == value && atRow == row &&
           atColumn == column && atOutputColumn == outputColumn;
  }

  // Advances the number text by one: the index of the first character that
  // changed, or -1 when the text grows a digit.
  int increment() {
    int index = numberLength - 2;
    while (index >= 1 && line[index] == '9') line[index--] = '0';
    if (index < 1 || line[index] == ' ') return -1;
    ++line[index];
    ++value;
    return index;
  }

  bool textMatches(std::string_view text) const {
    return text.size() == textLength &&
           std::memcmp(text.data(), line.data() + numberLength + zoneLength, textLength) == 0;
  }

  size_t textEnd() const { return size_t{numberLength} + zoneLength + textLength; }
};

}  // namespace padout
