/*
 * Keeps one grid of character cells, sized at construction, and changes it as the BIOS video
 * services ask. Scrolls move the cells at once and are also logged, so that the display can replay
 * them until it calls clearScrolls. textPage hands out the same cells for direct writing, which
 * neither sets used_ nor logs a scroll. Page numbers are ignored, as there is a single page.
 */
#include "platform/shared/host_video.h"

#include <algorithm>

namespace padout::platform {

namespace {

// An unknown size of 0 rows becomes 25, and 300 columns become 255, so both sides fit the uint8_t
// fields they are later cast to.
int gridSide(int terminalSide, int minimum) {
  return std::clamp(terminalSide, minimum, HostVideo::largestSide);
}

}  // namespace

// The cells and the cursor are computed from rows_ and columns_, which must stay declared before
// them. A start cursor on row 40 of a 25-row grid lands on row 24.
HostVideo::HostVideo(int terminalRows, int terminalColumns, CursorPosition startCursor)
    : rows_(gridSide(terminalRows, minimumRows)),
      columns_(gridSide(terminalColumns, minimumColumns)),
      cells_(static_cast<size_t>(rows_) * columns_, untouchedCell),
      cursor_{static_cast<uint8_t>(std::min<int>(startCursor.row, rows_ - 1)),
              static_cast<uint8_t>(std::min<int>(startCursor.column, columns_ - 1))} {}

VideoMode HostVideo::videoMode() { return {3, static_cast<uint8_t>(columns_), 0}; }

std::optional<uint8_t> HostVideo::fontRowsLessOne() { return static_cast<uint8_t>(rows_ - 1); }

CursorState HostVideo::readCursor(uint8_t) { return {cursor_, shape_}; }

void HostVideo::setCursorPosition(uint8_t, CursorPosition position) {
  cursor_ = position;
  used_ = true;
}

void HostVideo::setCursorShape(CursorShape shape) {
  shape_ = shape;
  used_ = true;
}

// Only the far edges are pulled in. A window that starts beyond the grid comes out with top past
// bottom or left past right, which scrollUp turns away.
Window HostVideo::clipped(Window window) const {
  window.bottom = static_cast<uint8_t>(std::min<int>(window.bottom, rows_ - 1));
  window.right = static_cast<uint8_t>(std::min<int>(window.right, columns_ - 1));
  return window;
}

void HostVideo::scrollUp(uint8_t lines, uint8_t attribute, Window window) {
  used_ = true;
  window = clipped(window);
  if (window.top > window.bottom || window.left > window.right) return;
  int height = window.bottom - window.top + 1;
  // For rows 5 to 10 the height is 6: 2 lines shift by 2, while 0, 6 or more blank the whole
  // window.
  int shift = (lines == 0 || lines >= height) ? height : lines;
  // Goes from the top down so that each source row is read before it is overwritten.
  for (int row = window.top; row <= window.bottom; ++row) {
    int from = row + shift;
    for (int column = window.left; column <= window.right; ++column) {
      cell(row, column) = from <= window.bottom ? cell(from, column) : Cell{' ', attribute};
    }
  }
  // A blanked window is cheaper to draw as changed cells than as a scroll.
  if (shift < height) recordScroll(window, static_cast<uint8_t>(shift));
}

void HostVideo::recordScroll(Window window, uint8_t lines) {
  if (scrollCount_ > 0) {
    GridScroll& last = scrolls_[scrollCount_ - 1];
    bool sameWindow = last.window.top == window.top && last.window.bottom == window.bottom &&
                      last.window.left == window.left && last.window.right == window.right;
    // Merges only while the sum stays below the window's height: in 6 rows, 2 and 3 become 5, but
    // 3 and 3 stay two entries.
    if (sameWindow && last.lines + lines <= window.bottom - window.top) {
      last.lines = static_cast<uint8_t>(last.lines + lines);
      return;
    }
  }
  // Too many to replay: the display then brings the terminal up to date
  // from the changed cells alone, which is still right.
  if (scrollCount_ == scrollCapacity) scrollCount_ = 0;
  scrolls_[scrollCount_++] = {window, lines};
}

void HostVideo::writeCharacterAndAttribute(uint8_t, uint8_t character, uint8_t attribute,
                                           uint16_t count) {
  used_ = true;
  size_t start = static_cast<size_t>(cursor_.row) * columns_ + cursor_.column;
  // A run flows on into the next row but stops at the last cell. On 25 by 80, from row 24, column
  // 78, a count of 5 writes cells 1998 and 1999. The cursor stays where it was.
  size_t end = std::min(start + count, cells_.size());
  for (size_t index = start; index < end; ++index) cells_[index] = {character, attribute};
}

Cell* HostVideo::textPage(uint8_t) { return cells_.data(); }

}  // namespace padout::platform
