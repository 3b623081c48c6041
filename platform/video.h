// The video BIOS (INT 10h) and the text page's video memory.
#pragma once

#include <cstdint>
#include <optional>

namespace padout::platform {

// One text cell as the video memory holds it: character, then attribute.
struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// A cell nothing has been written to: its real contents are whatever the
// display showed before the program, so a display never draws it.
constexpr Cell untouchedCell{0, 0};

constexpr uint8_t normalAttribute = 0x07;

struct VideoMode {
  uint8_t mode = 3;
  uint8_t columns = 80;
  uint8_t page = 0;
};

// BIOS positions are 0-based.
struct CursorPosition {
  uint8_t row = 0;
  uint8_t column = 0;
  bool operator==(const CursorPosition&) const = default;
};

struct CursorShape {
  uint8_t startLine = 6;
  uint8_t endLine = 7;
  bool operator==(const CursorShape&) const = default;
  // Bit 5 of the start line makes the BIOS show no cursor.
  bool hidden() const { return (startLine & 0x20) != 0; }
};

struct CursorState {
  CursorPosition position;
  CursorShape shape;
};

struct Window {
  uint8_t top = 0;
  uint8_t left = 0;
  uint8_t bottom = 0;
  uint8_t right = 0;
};

class Video {
 public:
  virtual ~Video() = default;

  // 0Fh.
  virtual VideoMode videoMode() = 0;
  // 1130h: the rows less one, or nothing where the BIOS does not answer.
  virtual std::optional<uint8_t> fontRowsLessOne() = 0;
  // 03h.
  virtual CursorState readCursor(uint8_t page) = 0;
  // 02h.
  virtual void setCursorPosition(uint8_t page, CursorPosition position) = 0;
  // 01h.
  virtual void setCursorShape(CursorShape shape) = 0;
  // 06h: scroll the window up; a line count of 0 blanks it.
  virtual void scrollUp(uint8_t lines, uint8_t attribute, Window window) = 0;
  // 09h: `count` copies at the page's cursor, which does not move.
  virtual void writeCharacterAndAttribute(uint8_t page, uint8_t character, uint8_t attribute,
                                          uint16_t count) = 0;
  // The page's video memory: rows of `columns` cells, row after row.
  virtual Cell* textPage(uint8_t page) = 0;
};

}  // namespace padout::platform
