/*
 * Keeps shadow_, a copy of what the console was last given, and writes out only the grid cells
 * that differ from it. Each frame first replays the grid's scrolls on console and shadow alike,
 * then compares row by row, gathers changed runs into rectangles and writes those, and last rings
 * the bells. The state the cursor was found in is kept from its hiding until finish or
 * restoreCursor puts it back. The shadow is indexed by the grid's full width, even where the
 * window shows less.
 */
#include "platform/windows/console_display.h"

#include <algorithm>

namespace padout::platform::windows {

namespace {

// The PC's character set, so that the grid's bytes look as on a PC screen.
constexpr UINT pcCodePage = 437;
// A console takes no more than about 64 KiB in one write on older Windows.
constexpr int largestBlockCells = 60000 / sizeof(CHAR_INFO);

// Byte 0 shows as a blank and the rest below 20h as '?', so none of them reaches the console as a
// control code. C4h becomes U+2500, a horizontal box line; '?' stays if the conversion fails.
wchar_t shownCharacter(Cell cell) {
  uint8_t character = cell.character;
  if (character == 0) return L' ';
  if (character < 0x80) return character < 0x20 ? L'?' : static_cast<wchar_t>(character);
  wchar_t shown = L'?';
  char byte = static_cast<char>(character);
  MultiByteToWideChar(pcCodePage, 0, &byte, 1, &shown, 1);
  return shown;
}

}  // namespace

ConsoleDisplay::ConsoleDisplay(HANDLE console, SMALL_RECT window, WORD defaultAttributes)
    : console_(console), window_(window), defaultAttributes_(defaultAttributes) {}

WORD ConsoleDisplay::shownAttributes(Cell cell) const {
  // The console's colour bits are the PC's: blue, green, red, bright, then
  // the same for the background.
  if (cell == untouchedCell || cell.attribute == normalAttribute) return defaultAttributes_;
  return cell.attribute;
}

void ConsoleDisplay::drawFrame(HostVideo& video) {
  if (finished_) return;
  if (shadow_.empty()) {
    shadow_.assign(static_cast<size_t>(video.rows()) * video.columns(), untouchedCell);
    drawnRows_ = std::min(video.rows(), window_.Bottom - window_.Top + 1);
    drawnColumns_ = std::min(video.columns(), window_.Right - window_.Left + 1);
  }
  if (drawing()) {
    if (video.used()) hideCursor();
    // Scrolls come before the comparison: the shadow moves with the console, so drawRows finds
    // only what the scroll did not already bring into place.
    replayScrolls(video);
    drawRows(video);
    for (; pendingBells_ > 0; --pendingBells_) {
      DWORD written = 0;
      WriteConsoleW(console_, L"\a", 1, &written, nullptr);
    }
  }
  video.clearScrolls();
  pendingBells_ = 0;
}

void ConsoleDisplay::replayScrolls(HostVideo& video) {
  for (const GridScroll& scroll : video.scrolls()) {
    const Window& area = scroll.window;
    // A scroll reaching outside the drawn part is not replayed, nor is one the console refuses.
    // The shadow then stays as it was, and drawRows rewrites the cells that differ.
    if (area.bottom >= drawnRows_ || area.right >= drawnColumns_) continue;
    SMALL_RECT moved{static_cast<SHORT>(window_.Left + area.left),
                     static_cast<SHORT>(window_.Top + area.top + scroll.lines),
                     static_cast<SHORT>(window_.Left + area.right),
                     static_cast<SHORT>(window_.Top + area.bottom)};
    // With a window of rows 0 to 24 and one line, rows 1 to 24 move up to row 0; the clip keeps
    // the move inside the window, and the vacated row 24 takes the fill.
    SMALL_RECT clip{moved.Left, static_cast<SHORT>(window_.Top + area.top), moved.Right,
                    moved.Bottom};
    CHAR_INFO fill{};
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = defaultAttributes_;
    if (!ScrollConsoleScreenBufferW(console_, &moved, &clip, {moved.Left, clip.Top}, &fill)) {
      continue;
    }
    int columns = video.columns();
    // Top to bottom, since each row is copied from one further down that must not be overwritten
    // yet. Vacated rows become blanks in 07h, as the fill shows them.
    for (int row = area.top; row <= area.bottom; ++row) {
      int from = row + scroll.lines;
      for (int column = area.left; column <= area.right; ++column) {
        shadow_[row * columns + column] =
            from <= area.bottom ? shadow_[from * columns + column] : Cell{' ', normalAttribute};
      }
    }
  }
}

// Each call is a round trip to the console: rows whose changes are the same
// run of columns go in one, so that a frame that redraws the screen is one
// call, not one a row.
void ConsoleDisplay::drawRows(const HostVideo& video) {
  std::optional<Block> block;
  for (int row = 0; row < drawnRows_; ++row) {
    findRuns(video, row);
    if (joins(block, row)) {
      block->lastRow = row;
      continue;
    }
    if (block) writeBlock(video, *block);
    block.reset();
    if (runs_.size() == 1) {
      block = Block{row, row, runs_[0].first, runs_[0].second};
      continue;
    }
    for (auto [start, end] : runs_) writeBlock(video, {row, row, start, end});
  }
  if (block) writeBlock(video, *block);
}

bool ConsoleDisplay::joins(const std::optional<Block>& block, int row) const {
  if (!block || runs_.size() != 1 || block->lastRow != row - 1) return false;
  auto [start, end] = runs_[0];
  // The cells the block would hold with this row added. At 80 columns, 187 rows make 14960 and
  // stay within the limit of 15000; one more makes 15040 and starts a new block.
  int cells = (row - block->firstRow + 1) * (end - start);
  return block->start == start && block->end == end && cells <= largestBlockCells;
}

// Cells the program never wrote are left as the console shows them.
void ConsoleDisplay::findRuns(const HostVideo& video, int row) {
  runs_.clear();
  int first = row * video.columns();
  for (int column = 0; column < drawnColumns_;) {
    if (!changed(video, first + column) || video.cells()[first + column] == untouchedCell) {
      ++column;
      continue;
    }
    int end = column + 1;
    while (end < drawnColumns_ && changed(video, first + end) &&
           video.cells()[first + end] != untouchedCell) {
      ++end;
    }
    // The end is one past the run: changes in columns 3, 4 and 7 give 3 to 5 and 7 to 8.
    runs_.emplace_back(column, end);
    column = end;
  }
}

void ConsoleDisplay::writeBlock(const HostVideo& video, const Block& block) {
  hideCursor();
  int width = block.end - block.start;
  int height = block.lastRow - block.firstRow + 1;
  run_.resize(static_cast<size_t>(width) * height);
  for (int row = block.firstRow; row <= block.lastRow; ++row) {
    const Cell* cells = video.cells() + row * video.columns();
    for (int column = block.start; column < block.end; ++column) {
      CHAR_INFO& shown = run_[(row - block.firstRow) * width + column - block.start];
      shown.Char.UnicodeChar = shownCharacter(cells[column]);
      shown.Attributes = shownAttributes(cells[column]);
      shadow_[row * video.columns() + column] = cells[column];
    }
  }
  SMALL_RECT area{static_cast<SHORT>(window_.Left + block.start),
                  static_cast<SHORT>(window_.Top + block.firstRow),
                  static_cast<SHORT>(window_.Left + block.end - 1),
                  static_cast<SHORT>(window_.Top + block.lastRow)};
  WriteConsoleOutputW(console_, run_.data(),
                      {static_cast<SHORT>(width), static_cast<SHORT>(height)}, {0, 0}, &area);
}

void ConsoleDisplay::hideCursor() {
  // Once the found state is kept it is not read again, or the hidden cursor would be taken for it.
  if (foundCursor_ || !drawing()) return;
  CONSOLE_CURSOR_INFO cursor{};
  if (!GetConsoleCursorInfo(console_, &cursor)) return;
  foundCursor_ = cursor;
  CONSOLE_CURSOR_INFO hidden = cursor;
  hidden.bVisible = FALSE;
  SetConsoleCursorInfo(console_, &hidden);
}

void ConsoleDisplay::finish(HostVideo& video) {
  if (finished_) return;
  drawFrame(video);
  finished_ = true;
  if (!drawing()) return;
  if (video.used()) {
    CursorPosition position = video.cursor().position;
    // A cursor beyond the drawn part is held at its edge: row 24 with 20 drawn rows goes to row
    // 19. The inner max keeps the limit from going below 0.
    int row = std::min<int>(position.row, std::max(drawnRows_ - 1, 0));
    int column = std::min<int>(position.column, std::max(drawnColumns_ - 1, 0));
    SetConsoleCursorPosition(console_, {static_cast<SHORT>(window_.Left + column),
                                        static_cast<SHORT>(window_.Top + row)});
  }
  restoreCursor();
}

void ConsoleDisplay::restoreCursor() {
  if (!foundCursor_) return;
  SetConsoleCursorInfo(console_, &*foundCursor_);
  foundCursor_.reset();
}

}  // namespace padout::platform::windows
