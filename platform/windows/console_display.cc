#include "platform/windows/console_display.h"

#include <algorithm>

namespace padout::platform::windows {

namespace {

// The PC's character set, so that the grid's bytes look as on a PC screen.
constexpr UINT pcCodePage = 437;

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
    replayScrolls(video);
    for (int row = 0; row < drawnRows_; ++row) drawRow(video, row);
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
    if (area.bottom >= drawnRows_ || area.right >= drawnColumns_) continue;
    SMALL_RECT moved{static_cast<SHORT>(window_.Left + area.left),
                     static_cast<SHORT>(window_.Top + area.top + scroll.lines),
                     static_cast<SHORT>(window_.Left + area.right),
                     static_cast<SHORT>(window_.Top + area.bottom)};
    SMALL_RECT clip{moved.Left, static_cast<SHORT>(window_.Top + area.top), moved.Right,
                    moved.Bottom};
    CHAR_INFO fill{};
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = defaultAttributes_;
    if (!ScrollConsoleScreenBufferW(console_, &moved, &clip, {moved.Left, clip.Top}, &fill)) {
      continue;
    }
    int columns = video.columns();
    for (int row = area.top; row <= area.bottom; ++row) {
      int from = row + scroll.lines;
      for (int column = area.left; column <= area.right; ++column) {
        shadow_[row * columns + column] =
            from <= area.bottom ? shadow_[from * columns + column] : Cell{' ', normalAttribute};
      }
    }
  }
}

// Cells the program never wrote are left as the console shows them.
void ConsoleDisplay::drawRow(const HostVideo& video, int row) {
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
    writeRun(video, row, column, end);
    column = end;
  }
}

void ConsoleDisplay::writeRun(const HostVideo& video, int row, int start, int end) {
  hideCursor();
  const Cell* cells = video.cells() + row * video.columns();
  run_.resize(static_cast<size_t>(end - start));
  for (int column = start; column < end; ++column) {
    CHAR_INFO& shown = run_[column - start];
    shown.Char.UnicodeChar = shownCharacter(cells[column]);
    shown.Attributes = shownAttributes(cells[column]);
    shadow_[row * video.columns() + column] = cells[column];
  }
  SMALL_RECT area{static_cast<SHORT>(window_.Left + start), static_cast<SHORT>(window_.Top + row),
                  static_cast<SHORT>(window_.Left + end - 1),
                  static_cast<SHORT>(window_.Top + row)};
  WriteConsoleOutputW(console_, run_.data(), {static_cast<SHORT>(end - start), 1}, {0, 0}, &area);
}

void ConsoleDisplay::hideCursor() {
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
