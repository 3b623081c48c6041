#include "platform/posix/terminal_display.h"

#include <algorithm>
#include <array>

namespace padout::platform::posix {

namespace {

// CGA colour numbers in the order the terminal's colour numbers go.
constexpr std::array<int, 8> terminalColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Unchanged cells between two changes that are cheaper to write again than
// to skip with a cursor move.
constexpr int largestGap = 3;

// Stands in the shadow for a cell whose look on the terminal is not known:
// the program never writes a NUL with this attribute.
constexpr Cell unknownCell{0, 0xFF};

char shownCharacter(Cell cell) {
  uint8_t character = cell.character;
  if (character == 0 || character == ' ') return ' ';
  // The terminal's character set is not the PC's beyond ASCII.
  if (character < 0x20 || character >= 0x7f) return '?';
  return static_cast<char>(character);
}

}  // namespace

TerminalDisplay::TerminalDisplay(const std::string& terminalType, int fd, int visibleRows,
                                 int visibleColumns)
    : terminfo_(fd < 0 ? std::string() : terminalType),
      fd_(fd),
      writer_(fd),
      visibleRows_(visibleRows),
      visibleColumns_(visibleColumns) {
  loadCapabilities();
}

void TerminalDisplay::loadCapabilities() {
  cursorAddress_ = terminfo_.string("cup");
  scrollRegion_ = terminfo_.string("csr");
  scrollForward_ = terminfo_.string("ind");
  scrollForwardLines_ = terminfo_.string("indn");
  clearToEnd_ = terminfo_.string("el");
  clearToScreenEnd_ = terminfo_.string("ed");
  cursorInvisible_ = terminfo_.string("civis");
  cursorNormal_ = terminfo_.string("cnorm");
  plain_ = terminfo_.string("sgr0");
  foreground_ = terminfo_.string("setaf");
  background_ = terminfo_.string("setab");
  bold_ = terminfo_.string("bold");
  blink_ = terminfo_.string("blink");
  reverse_ = terminfo_.string("rev");
  cursorQuery_ = terminfo_.string("u7");
  colours_ = terminfo_.number("colors");
  bottomRightScrolls_ = terminfo_.flag("am") && !terminfo_.flag("xenl");
}

// Lines of text the terminal wraps show every message in full, where a
// window this small would hardly show the count.
bool TerminalDisplay::tooSmall() const {
  return (visibleRows_ > 0 && visibleRows_ < GridWindow::smallestRows) ||
         (visibleColumns_ > 0 && visibleColumns_ < GridWindow::smallestColumns);
}

bool TerminalDisplay::drawing() const {
  return fd_ >= 0 && !broken_ && !cursorAddress_.empty() && !tooSmall();
}

std::string TerminalDisplay::cursorQuery() const {
  // A terminal too small to draw on still tells where plain lines begin.
  if (fd_ < 0 || broken_ || cursorAddress_.empty()) return {};
  // Only a terminal whose description says it answers is asked.
  return cursorQuery_;
}

void TerminalDisplay::drawFrame(HostVideo& video) {
  if (finished_) return;
  if (shadow_.empty()) measure(video);
  // A screen the program never took keeps whatever the terminal shows.
  if (repaintPending_ && video.used()) {
    std::fill(shadow_.begin(), shadow_.end(), unknownCell);
    video.clearScrolls();
  }
  repaintPending_ = false;
  if (drawing() && !wholeRowsShown_) {
    if (video.used()) hideCursor();
    if (window_.partial()) moveWindow(video);
    replayScrolls(video);
    drawChangedCells(video);
    if (window_.partial() && (promptWaiting_ || finishing_)) showRowsWhole(video);
    // Whatever comes between frames finds the default colours.
    if (attribute_ >= 0) setAttribute(normalAttribute);
  }
  video.clearScrolls();
  if (fd_ >= 0) output_.append(static_cast<size_t>(pendingBells_), '\a');
  pendingBells_ = 0;
  flush();
}

void TerminalDisplay::measure(const HostVideo& video) {
  shadow_.assign(static_cast<size_t>(video.rows()) * video.columns(), untouchedCell);
  gridRows_ = video.rows();
  gridColumns_ = video.columns();
  fitToTerminal();
}

void TerminalDisplay::fitToTerminal() {
  terminalRows_ = visibleRows_ > 0 ? visibleRows_ : gridRows_;
  terminalColumns_ = visibleColumns_ > 0 ? visibleColumns_ : gridColumns_;
  window_.fit(gridRows_, gridColumns_, terminalRows_, terminalColumns_);
}

// While the run lasts the window follows what the program changes; the
// prompt and the end hold the row the shell goes on at.
void TerminalDisplay::moveWindow(const HostVideo& video) {
  int oldTop = window_.top();
  window_.follow(video);
  if (promptWaiting_ || finishing_) window_.holdEndRow(video);
  if (window_.top() != oldTop) shiftWindow(oldTop);
}

// Down a few rows, the rows still shown go up with a scroll of the whole
// screen, and those that come in are blank; otherwise every row is drawn
// again.
void TerminalDisplay::shiftWindow(int oldTop) {
  int top = window_.top();
  int shown = window_.rows();
  int lines = top - oldTop;
  auto shadowRow = [&](int row) {
    return shadow_.begin() + static_cast<ptrdiff_t>(row) * gridColumns_;
  };
  if (lines > 0 && lines < shown && shown == terminalRows_ && !scrollForward_.empty()) {
    hideCursor();
    emitScroll(0, shown - 1, lines);
    for (int row = oldTop + shown; row < top + shown; ++row) {
      std::fill(shadowRow(row), shadowRow(row + 1), untouchedCell);
    }
    return;
  }
  std::fill(shadowRow(top), shadowRow(top + shown), unknownCell);
}

// Each row from the first one not shown whole to the last with text,
// written again from its place (from the top when it lies above), so they
// read in order and the terminal wraps the long ones. A run of empty rows
// is one empty line, so the last rows stay on the screen; what the window
// showed below the lines is cleared.
void TerminalDisplay::showRowsWhole(const HostVideo& video) {
  int first = window_.firstRowNotWhole(video);
  if (first < 0) return;
  setAttribute(normalAttribute);
  moveTo(std::max(first - window_.top(), 0), 0);
  int last = platform::lastRowWithText(video);
  for (int row = first; row <= last; ++row) {
    if (rowTextWidth(video, row) == 0 && rowTextWidth(video, row - 1) == 0) continue;
    writeRowText(video, row);
  }
  emit(clearToScreenEnd_);
  cursorRow_ = -1;
  wholeRowsShown_ = true;
}

// What was on the terminal's rows after the text is cleared; a text that
// fills its last row leaves nothing to clear.
void TerminalDisplay::writeRowText(const HostVideo& video, int row) {
  int width = rowTextWidth(video, row);
  const Cell* cells = video.cells() + static_cast<ptrdiff_t>(row) * video.columns();
  for (int column = 0; column < width; ++column) output_ += shownCharacter(cells[column]);
  if (width == 0 || width % terminalColumns_ != 0) emit(clearToEnd_);
  output_ += "\r\n";
}

void TerminalDisplay::resize(int visibleRows, int visibleColumns) {
  visibleRows_ = visibleRows;
  visibleColumns_ = visibleColumns;
  if (!shadow_.empty()) fitToTerminal();
  repaintAll();
}

void TerminalDisplay::repaintAll() {
  repaintPending_ = true;
  wholeRowsShown_ = false;
  cursorRow_ = -1;
  attribute_ = -1;
  cursorHidden_ = false;
}

void TerminalDisplay::finish(HostVideo& video) {
  if (finished_) return;
  // The last frame may wait a little for a held-up terminal.
  graceLeftMilliseconds_ = lastFrameGraceMilliseconds;
  finishing_ = true;
  drawFrame(video);
  finished_ = true;
  if (!drawing()) {
    if (video.used()) writePlainLines(video);
    return;
  }
  if (!(cursorHidden_ || video.used())) return;
  showCursor(video);
  flush();
}

// The program keeps the BIOS cursor up to date only for the end, so the
// shell's lines go below the last row that holds text.
void TerminalDisplay::release(HostVideo& video) {
  if (finished_) return;
  drawFrame(video);
  if (!drawing() || !cursorHidden_) return;
  cursorRow_ = -1;
  // Plain lines leave the cursor below them already.
  for (int row = wholeRowsShown_ ? -1 : window_.rows() - 1; row >= 0; --row) {
    const Cell* cells = video.cells() + (window_.top() + row) * video.columns();
    if (std::none_of(cells, cells + window_.columns(), holdsText)) continue;
    moveTo(row, 0);
    emit("\n");
    cursorRow_ = -1;
    break;
  }
  emit(cursorNormal_);
  cursorHidden_ = false;
  flush();
}

void TerminalDisplay::showCursor(const HostVideo& video) {
  if (wholeRowsShown_) {
    emit(cursorNormal_);
    return;
  }
  if (window_.partial()) {
    showCursorBelowText(video);
    return;
  }
  CursorPosition position = video.cursor().position;
  int row = std::min<int>(position.row, window_.rows() - 1);
  cursorRow_ = -1;
  const Cell* cells = video.cells() + position.row * video.columns();
  // The shell's next output must not cover what was shown.
  if (std::any_of(cells + position.column, cells + video.columns(), holdsText)) {
    moveTo(row, 0);
    emit("\n");
    cursorRow_ = -1;
  } else {
    moveTo(row, std::min<int>(position.column, window_.columns() - 1));
  }
  emit(cursorNormal_);
}

// In a window the shell goes on at the row below the last text, on a row
// of its own, however far below the program left its cursor.
void TerminalDisplay::showCursorBelowText(const HostVideo& video) {
  int row = GridWindow::endRow(video) - window_.top();
  int column = platform::lastRowWithText(video) < 0 ? video.cursor().position.column : 0;
  cursorRow_ = -1;
  if (row >= window_.rows()) {
    moveTo(window_.rows() - 1, 0);
    emit("\n");
    cursorRow_ = -1;
  } else {
    moveTo(std::max(row, 0), std::min(column, window_.columns() - 1));
  }
  emit(cursorNormal_);
}

void TerminalDisplay::writePlainLines(const HostVideo& video) {
  if (plainLinesWritten_ || fd_ < 0 || drawing()) return;
  plainLinesWritten_ = true;
  // Made too small after frames were drawn: below all of them.
  if (drewFrames_) {
    output_ += plain_ + terminfo_.format(cursorAddress_, terminalRows_ - 1, 0) + "\r\n";
  } else if (plainLinesOnNewLine_) {
    output_ += "\r\n";
  }
  for (int row = 0; row < video.rows(); ++row) {
    const Cell* cells = video.cells() + row * video.columns();
    const Cell* end = cells + video.columns();
    while (end > cells && !holdsText(end[-1])) --end;
    if (end == cells) continue;
    for (const Cell* cell = cells; cell < end; ++cell) output_ += shownCharacter(*cell);
    output_ += "\r\n";
  }
  if (drewFrames_) output_ += cursorNormal_;
  flush();
}

std::string TerminalDisplay::cursorShowBytes() const {
  if (!drawing()) return {};
  return plain_ + cursorNormal_;
}

int TerminalDisplay::lastRowWithText() const {
  if (wholeRowsShown_) return -1;
  for (int row = window_.rows() - 1; row >= 0; --row) {
    auto cells = shadow_.begin() + static_cast<ptrdiff_t>(window_.top() + row) * gridColumns_;
    if (std::any_of(cells, cells + window_.columns(), holdsText)) return row;
  }
  return -1;
}

// Before the first frame, the window it will fit: a crash while that frame
// is written must find the rows it draws.
GridWindow TerminalDisplay::windowFor(const HostVideo& video) const {
  if (!shadow_.empty()) return window_;
  GridWindow fitted;
  fitted.fit(video.rows(), video.columns(), visibleRows_ > 0 ? visibleRows_ : video.rows(),
             visibleColumns_ > 0 ? visibleColumns_ : video.columns());
  return fitted;
}

int TerminalDisplay::lastRowWithText(const HostVideo& video) const {
  if (wholeRowsShown_) return -1;
  GridWindow window = windowFor(video);
  int rows = std::min(window.rows(), video.rows() - window.top());
  int columns = std::min(window.columns(), video.columns());
  for (int row = rows - 1; row >= 0; --row) {
    const Cell* cells = video.cells() + (window.top() + row) * video.columns();
    if (std::any_of(cells, cells + columns, holdsText)) return row;
  }
  return -1;
}

std::string TerminalDisplay::crashEndBytes(int row) const {
  if (!drawing()) return {};
  std::string below = row < 0 ? std::string() : terminfo_.format(cursorAddress_, row, 0) + "\n";
  return plain_ + below + cursorNormal_;
}

void TerminalDisplay::hideCursor() {
  if (cursorHidden_) return;
  cursorHidden_ = true;
  drewFrames_ = true;
  emit(cursorInvisible_);
}

// A scroll of rows the window shows only in part scrolls that part: rows
// scrolled in from outside it are drawn as changed cells.
void TerminalDisplay::replayScrolls(HostVideo& video) {
  for (const GridScroll& scroll : video.scrolls()) {
    const Window& area = scroll.window;
    int top = std::max<int>(area.top, window_.top());
    int bottom = std::min<int>(area.bottom, window_.top() + window_.rows() - 1);
    bool wholeRows = area.left == 0 && area.right == gridColumns_ - 1;
    bool wholeScreen = top == window_.top() && bottom - top == terminalRows_ - 1;
    // A scroll the terminal cannot show is left to the changed cells.
    if (!wholeRows || bottom - top < scroll.lines || scrollForward_.empty() ||
        (!wholeScreen && scrollRegion_.empty())) {
      continue;
    }
    hideCursor();
    emitScroll(top - window_.top(), bottom - window_.top(), scroll.lines);
    scrollShadow(top, bottom, scroll.lines);
  }
}

// Rows `top` to `bottom` of the terminal.
void TerminalDisplay::emitScroll(int top, int bottom, int lines) {
  // Lines that scroll in take the current colours: the default ones.
  setAttribute(normalAttribute);
  bool region = !scrollRegion_.empty();
  if (region) emit(terminfo_.format(scrollRegion_, top, bottom));
  cursorRow_ = -1;
  moveTo(bottom, 0);
  if (lines > 1 && !scrollForwardLines_.empty()) {
    emit(terminfo_.format(scrollForwardLines_, lines));
  } else {
    for (int line = 0; line < lines; ++line) emit(scrollForward_);
  }
  if (region) emit(terminfo_.format(scrollRegion_, 0, terminalRows_ - 1));
  // Setting the region moves the cursor on most terminals.
  cursorRow_ = -1;
}

// Grid rows `top` to `bottom`.
void TerminalDisplay::scrollShadow(int top, int bottom, int lines) {
  int columns = gridColumns_;
  for (int row = top; row <= bottom; ++row) {
    int from = row + lines;
    for (int column = 0; column < columns; ++column) {
      shadow_[row * columns + column] =
          from <= bottom ? shadow_[from * columns + column] : Cell{' ', normalAttribute};
    }
  }
}

bool TerminalDisplay::changed(const HostVideo& video, int index) const {
  return video.cells()[index] != shadow_[index];
}

void TerminalDisplay::drawChangedCells(const HostVideo& video) {
  int top = window_.top();
  for (int row = top; row < top + window_.rows(); ++row) drawRow(video, row);
}

// `row` of the grid, drawn on its row of the window.
void TerminalDisplay::drawRow(const HostVideo& video, int row) {
  int limit = window_.columns();
  if (bottomRightScrolls_ && row - window_.top() == terminalRows_ - 1 &&
      limit == terminalColumns_) {
    --limit;
  }
  int first = row * video.columns();
  for (int column = 0; column < limit;) {
    if (!changed(video, first + column)) {
      ++column;
      continue;
    }
    int end = runEnd(video, row, column, limit);
    hideCursor();
    writeRun(video, row, column, end);
    column = end;
  }
}

// The end of a run of changed cells from `start`, taking in short gaps of
// cells the program wrote, which can be written again as they stand.
int TerminalDisplay::runEnd(const HostVideo& video, int row, int start, int limit) const {
  int first = row * video.columns();
  int end = start + 1;
  while (end < limit) {
    if (changed(video, first + end)) {
      ++end;
      continue;
    }
    int gapEnd = end;
    while (gapEnd < limit && gapEnd - end < largestGap && !changed(video, first + gapEnd) &&
           video.cells()[first + gapEnd] != untouchedCell) {
      ++gapEnd;
    }
    if (gapEnd == limit || !changed(video, first + gapEnd)) break;
    end = gapEnd + 1;
  }
  return end;
}

void TerminalDisplay::writeRun(const HostVideo& video, int row, int start, int end) {
  moveTo(row - window_.top(), start);
  int first = row * video.columns();
  int written = end - blankTail(video, row, start, end);
  for (int column = start; column < written; ++column) {
    Cell cell = video.cells()[first + column];
    setAttribute(cell == untouchedCell ? normalAttribute : cell.attribute);
    output_ += shownCharacter(cell);
    shadow_[first + column] = cell;
  }
  cursorColumn_ = written;
  if (written < end) {
    setAttribute(normalAttribute);
    emit(clearToEnd_);
    std::copy(video.cells() + first + written, video.cells() + first + end,
              shadow_.begin() + first + written);
  }
  // At the right margin terminals differ in where the cursor goes.
  if (written >= terminalColumns_) cursorRow_ = -1;
}

// The plain blanks that end a run reaching the terminal's right edge, which
// clearing the rest of the line draws in a few bytes.
int TerminalDisplay::blankTail(const HostVideo& video, int row, int start, int end) const {
  constexpr int shortestWorthClearing = 4;
  if (clearToEnd_.empty() || end != terminalColumns_) return 0;
  const Cell* cells = video.cells() + row * video.columns();
  int blanks = 0;
  while (end - blanks > start && cells[end - blanks - 1] == Cell{' ', normalAttribute}) ++blanks;
  return blanks >= shortestWorthClearing ? blanks : 0;
}

void TerminalDisplay::moveTo(int row, int column) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  emit(terminfo_.format(cursorAddress_, row, column));
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TerminalDisplay::setAttribute(uint8_t attribute) {
  if (attribute == attribute_) return;
  attribute_ = attribute;
  emit(plain_);
  if (attribute != normalAttribute) appendColours(attribute);
}

void TerminalDisplay::appendColours(uint8_t attribute) {
  int foreground = attribute & 0x07;
  int background = (attribute >> 4) & 0x07;
  bool bright = (attribute & 0x08) != 0;
  if (attribute & 0x80) emit(blink_);
  if (colours_ < 8 || foreground_.empty() || background_.empty()) {
    // Without colours, a light background is the reverse video of the PC.
    if (background != 0) emit(reverse_);
    if (bright) emit(bold_);
    return;
  }
  int shown = terminalColour[foreground];
  if (bright && colours_ >= 16) {
    shown += 8;
  } else if (bright) {
    emit(bold_);
  }
  emit(terminfo_.format(foreground_, shown));
  emit(terminfo_.format(background_, terminalColour[background]));
}

// A held-up terminal that gave way takes whole frames or none: the rest of
// a frame cut short goes before anything else, the frames meanwhile are
// dropped, and the next one drawn repaints every cell.
void TerminalDisplay::flush() {
  if (!cutFrame_.empty() && send(cutFrame_)) {
    cutFrame_.erase(0, cutFrame_.size() - writer_.unwritten());
  }
  if (!cutFrame_.empty() && !output_.empty()) {
    repaintAll();
  } else if (!output_.empty() && send(output_)) {
    cutFrame_ = output_.substr(output_.size() - writer_.unwritten());
  }
  output_.clear();
}

// False for a terminal that is gone, which takes no more frames.
bool TerminalDisplay::send(const std::string& bytes) {
  if (broken_) return false;
  if (!writer_.writeWithin(bytes.data(), bytes.size(), graceLeftMilliseconds_)) broken_ = true;
  // Still held up: no more waiting.
  if (writer_.unwritten() > 0) graceLeftMilliseconds_ = 0;
  return !broken_;
}

}  // namespace padout::platform::posix
