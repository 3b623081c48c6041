#include "platform/windows/console_display.h"

#include <algorithm>
#include <string>

namespace padout::platform::windows {

namespace {

// The PC's character set, so that the grid's bytes look as on a PC screen.
constexpr UINT pcCodePage = 437;
// A console takes no more than about 64 KiB in one write on older Windows.
constexpr int largestBlockCells = 60000 / sizeof(CHAR_INFO);

// Stands in the shadow for a cell whose look in the console is not known:
// the program never writes a NUL with this attribute.
constexpr Cell unknownCell{0, 0xFF};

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
    view_.fit(video.rows(), video.columns(), window_.Bottom - window_.Top + 1,
              window_.Right - window_.Left + 1);
  }
  if (drawing() && !wholeRowsShown_) {
    if (video.used()) hideCursor();
    if (view_.partial()) moveView(video);
    replayScrolls(video);
    drawRows(video);
    if (view_.partial() && (promptWaiting_ || finishing_)) showRowsWhole(video);
    for (; pendingBells_ > 0; --pendingBells_) {
      DWORD written = 0;
      WriteConsoleW(console_, L"\a", 1, &written, nullptr);
    }
  }
  video.clearScrolls();
  pendingBells_ = 0;
}

COORD ConsoleDisplay::consoleCell(int row, int column) const {
  return {static_cast<SHORT>(window_.Left + column),
          static_cast<SHORT>(window_.Top + row - view_.top())};
}

// While the run lasts the window follows what the program changes; the
// prompt and the end hold the row the next output goes on at. Every row
// it shows anew is drawn whole.
void ConsoleDisplay::moveView(const HostVideo& video) {
  int oldTop = view_.top();
  view_.follow(video);
  if (promptWaiting_ || finishing_) view_.holdEndRow(video);
  if (view_.top() == oldTop) return;
  auto row = [&](int at) { return shadow_.begin() + static_cast<ptrdiff_t>(at) * video.columns(); };
  std::fill(row(view_.top()), row(view_.top() + view_.rows()), unknownCell);
}

// Each row from the first one not shown whole to the last with text,
// written again from its place (from the top when it lies above) as
// console text, which wraps the long ones; a run of empty rows is one
// empty line.
void ConsoleDisplay::showRowsWhole(const HostVideo& video) {
  int first = view_.firstRowNotWhole(video);
  if (first < 0) return;
  int start = std::max(first, view_.top());
  DWORD done = 0;
  for (int row = start; row < view_.top() + view_.rows(); ++row) {
    FillConsoleOutputCharacterW(console_, L' ', view_.columns(), consoleCell(row, 0), &done);
    FillConsoleOutputAttribute(console_, defaultAttributes_, view_.columns(), consoleCell(row, 0),
                               &done);
  }
  SetConsoleTextAttribute(console_, defaultAttributes_);
  SetConsoleCursorPosition(console_, consoleCell(start, 0));
  std::wstring lines;
  int last = lastRowWithText(video);
  for (int row = first; row <= last; ++row) {
    int width = rowTextWidth(video, row);
    if (width == 0 && rowTextWidth(video, row - 1) == 0) continue;
    const Cell* cells = video.cells() + row * video.columns();
    for (int column = 0; column < width; ++column) lines += shownCharacter(cells[column]);
    lines += L"\r\n";
  }
  WriteConsoleW(console_, lines.data(), static_cast<DWORD>(lines.size()), &done, nullptr);
  wholeRowsShown_ = true;
}

// A scroll of rows the window shows only in part scrolls that part: rows
// scrolled in from outside it are drawn as changed cells.
void ConsoleDisplay::replayScrolls(HostVideo& video) {
  for (const GridScroll& scroll : video.scrolls()) {
    const Window& area = scroll.window;
    int top = std::max<int>(area.top, view_.top());
    int bottom = std::min<int>(area.bottom, view_.top() + view_.rows() - 1);
    if (bottom - top < scroll.lines || area.right >= view_.columns()) continue;
    COORD from = consoleCell(top, area.left);
    COORD to = consoleCell(bottom, area.right);
    SMALL_RECT moved{from.X, static_cast<SHORT>(from.Y + scroll.lines), to.X, to.Y};
    SMALL_RECT clip{from.X, from.Y, to.X, to.Y};
    CHAR_INFO fill{};
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = defaultAttributes_;
    if (!ScrollConsoleScreenBufferW(console_, &moved, &clip, {moved.Left, clip.Top}, &fill)) {
      continue;
    }
    int columns = video.columns();
    for (int row = top; row <= bottom; ++row) {
      int source = row + scroll.lines;
      for (int column = area.left; column <= area.right; ++column) {
        shadow_[row * columns + column] =
            source <= bottom ? shadow_[source * columns + column] : Cell{' ', normalAttribute};
      }
    }
  }
}

// Each call is a round trip to the console: rows whose changes are the same
// run of columns go in one, so that a frame that redraws the screen is one
// call, not one a row.
void ConsoleDisplay::drawRows(const HostVideo& video) {
  std::optional<Block> block;
  for (int row = view_.top(); row < view_.top() + view_.rows(); ++row) {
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

// Cells the program never wrote are left as the console shows them, but
// where the window shows them anew.
void ConsoleDisplay::findRuns(const HostVideo& video, int row) {
  runs_.clear();
  int first = row * video.columns();
  auto drawn = [&](int index) {
    return changed(video, index) &&
           (video.cells()[index] != untouchedCell || shadow_[index] == unknownCell);
  };
  for (int column = 0; column < view_.columns();) {
    if (!drawn(first + column)) {
      ++column;
      continue;
    }
    int end = column + 1;
    while (end < view_.columns() && drawn(first + end)) ++end;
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
  COORD from = consoleCell(block.firstRow, block.start);
  COORD to = consoleCell(block.lastRow, block.end - 1);
  SMALL_RECT area{from.X, from.Y, to.X, to.Y};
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
  finishing_ = true;
  drawFrame(video);
  finished_ = true;
  if (!drawing()) return;
  // Plain lines leave the cursor below them already.
  if (video.used() && !wholeRowsShown_) placeEndCursor(video);
  restoreCursor();
}

// In a window the next output goes on at the row below the last text, on
// a row of its own, however far below the program left its cursor.
void ConsoleDisplay::placeEndCursor(const HostVideo& video) {
  CursorPosition position = video.cursor().position;
  int row = position.row;
  int column = position.column;
  if (view_.partial() && lastRowWithText(video) >= 0) {
    row = GridWindow::endRow(video);
    column = 0;
  }
  row = std::clamp(row, view_.top(), view_.top() + std::max(view_.rows() - 1, 0));
  SetConsoleCursorPosition(console_, consoleCell(row, std::min(column, view_.columns() - 1)));
}

void ConsoleDisplay::restoreCursor() {
  if (!foundCursor_) return;
  SetConsoleCursorInfo(console_, &*foundCursor_);
  foundCursor_.reset();
}

}  // namespace padout::platform::windows
