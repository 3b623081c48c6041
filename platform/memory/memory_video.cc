/*
 * Keeps the text screen as one array of cells, row after row, which the program's video calls
 * change and the tests read back. The program's coordinates count from 0 and the test accessors'
 * from 1, so the accessors shift by one. Writing characters starts at the cursor but does not move
 * it.
 */
#include <algorithm>

#include "platform/memory/memory_machine.h"

namespace padout::platform::memory {

VideoMode MemoryMachine::videoMode() { return {3, static_cast<uint8_t>(columns_), 0}; }

std::optional<uint8_t> MemoryMachine::fontRowsLessOne() { return static_cast<uint8_t>(rows_ - 1); }

CursorState MemoryMachine::readCursor(uint8_t) { return {cursor_, shape_}; }

void MemoryMachine::setCursorPosition(uint8_t, CursorPosition position) { cursor_ = position; }

void MemoryMachine::scrollUp(uint8_t lines, uint8_t attribute, Window window) {
  int height = window.bottom - window.top + 1;
  // In a window of 5 rows, 2 lines shift by 2, while 0 or 7 lines shift by 5, which puts every
  // source row below the window and blanks it all.
  int shift = (lines == 0 || lines >= height) ? height : lines;
  // Going from the top down reads each source row before it is overwritten.
  for (int row = window.top; row <= window.bottom; ++row) {
    int from = row + shift;
    for (int column = window.left; column <= window.right; ++column) {
      cell(row, column) = from <= window.bottom ? cell(from, column) : Cell{' ', attribute};
    }
  }
}

void MemoryMachine::writeCharacterAndAttribute(uint8_t, uint8_t character, uint8_t attribute,
                                               uint16_t count) {
  int start = cursor_.row * columns_ + cursor_.column;
  // A run may go on into the next row but stops at the last cell: on 25 by 80, row 24 column 78 is
  // index 1998, so a count of 5 writes two cells.
  int end = std::min<int>(start + count, rows_ * columns_);
  for (int index = start; index < end; ++index) cells_[index] = {character, attribute};
}

std::string MemoryMachine::rowText(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) {
    uint8_t character = cell(row - 1, column).character;
    text += character == 0 ? ' ' : static_cast<char>(character);
  }
  return text;
}

uint8_t MemoryMachine::attributeAt(int row, int column) const {
  return cell(row - 1, column - 1).attribute;
}

CursorPosition MemoryMachine::biosCursor() const {
  return {static_cast<uint8_t>(cursor_.row + 1), static_cast<uint8_t>(cursor_.column + 1)};
}

void MemoryMachine::setRowText(int row, const std::string& text) {
  // Text past the right edge is dropped; after a shorter text the rest of the row stays as it was.
  for (int column = 0; column < columns_ && column < static_cast<int>(text.size()); ++column) {
    cell(row - 1, column) = {static_cast<uint8_t>(text[column]), normalAttribute};
  }
}

void MemoryMachine::setStartCursor(int row, int column) {
  cursor_ = {static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1)};
}

}  // namespace padout::platform::memory
