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

bool holdsText(Cell cell) { return cell.character != 0 && cell.character != ' '; }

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
      visibleColumns_(visibleColumns),
      tooSmall_((visibleRows > 0 && visibleRows < HostVideo::minimumRows) ||
                (visibleColumns > 0 && visibleColumns < HostVideo::minimumColumns)) {
  loadCapabilities();
}

void TerminalDisplay::loadCapabilities() {
  cursorAddress_ = terminfo_.string("cup");
  scrollRegion_ = terminfo_.string("csr");
  scrollForward_ = terminfo_.string("ind");
  scrollForwardLines_ = terminfo_.string("indn");
  clearToEnd_ = terminfo_.string("el");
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

bool TerminalDisplay::drawing() const {
  return fd_ >= 0 && !broken_ && !cursorAddress_.empty() && !tooSmall_;
}

std::string TerminalDisplay::cursorQuery() const {
  // A terminal too small to draw on still tells where plain lines begin.
  if (fd_ < 0 || broken_ || cursorAddress_.empty()) return {};
  // The device status report that terminals answer with the cursor position.
  return cursorQuery_.empty() ? std::string("\x1b[6n") : cursorQuery_;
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
  if (drawing()) {
    if (video.used()) hideCursor();
    replayScrolls(video);
    drawChangedCells(video);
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
  drawnRows_ = std::min(terminalRows_, gridRows_);
  drawnColumns_ = std::min(terminalColumns_, gridColumns_);
}

void TerminalDisplay::resize(int visibleRows, int visibleColumns) {
  visibleRows_ = visibleRows;
  visibleColumns_ = visibleColumns;
  if (!shadow_.empty()) fitToTerminal();
  repaintAll();
}

void TerminalDisplay::repaintAll() {
  repaintPending_ = true;
  cursorRow_ = -1;
  attribute_ = -1;
  cursorHidden_ = false;
}

void TerminalDisplay::finish(HostVideo& video) {
  if (finished_) return;
  // The last frame may wait a little for a held-up terminal.
  graceLeftMilliseconds_ = lastFrameGraceMilliseconds;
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
  for (int row = drawnRows_ - 1; row >= 0; --row) {
    const Cell* cells = video.cells() + row * video.columns();
    if (std::none_of(cells, cells + drawnColumns_, holdsText)) continue;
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
  CursorPosition position = video.cursor().position;
  int row = std::min<int>(position.row, drawnRows_ - 1);
  cursorRow_ = -1;
  const Cell* cells = video.cells() + position.row * video.columns();
  // The shell's next output must not cover what was shown.
  if (std::any_of(cells + position.column, cells + video.columns(), holdsText)) {
    moveTo(row, 0);
    emit("\n");
    cursorRow_ = -1;
  } else {
    moveTo(row, std::min<int>(position.column, drawnColumns_ - 1));
  }
  emit(cursorNormal_);
}

void TerminalDisplay::writePlainLines(const HostVideo& video) {
  if (plainLinesWritten_ || fd_ < 0 || drawing()) return;
  plainLinesWritten_ = true;
  if (plainLinesOnNewLine_) output_ += "\r\n";
  for (int row = 0; row < video.rows(); ++row) {
    const Cell* cells = video.cells() + row * video.columns();
    const Cell* end = cells + video.columns();
    while (end > cells && !holdsText(end[-1])) --end;
    if (end == cells) continue;
    for (const Cell* cell = cells; cell < end; ++cell) output_ += shownCharacter(*cell);
    output_ += "\r\n";
  }
  flush();
}

std::string TerminalDisplay::cursorShowBytes() const {
  if (!drawing()) return {};
  return plain_ + cursorNormal_;
}

int TerminalDisplay::lastRowWithText() const {
  for (int row = drawnRows_ - 1; row >= 0; --row) {
    auto cells = shadow_.begin() + static_cast<ptrdiff_t>(row) * gridColumns_;
    if (std::any_of(cells, cells + drawnColumns_, holdsText)) return row;
  }
  return -1;
}

int TerminalDisplay::lastRowWithText(const HostVideo& video) const {
  // Also before the first frame, when nothing is measured yet: a crash
  // while it is written must find the rows it draws.
  int rows = visibleRows_ > 0 ? std::min(visibleRows_, video.rows()) : video.rows();
  int columns = visibleColumns_ > 0 ? std::min(visibleColumns_, video.columns()) : video.columns();
  for (int row = rows - 1; row >= 0; --row) {
    const Cell* cells = video.cells() + row * video.columns();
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
  emit(cursorInvisible_);
}

void TerminalDisplay::replayScrolls(HostVideo& video) {
  for (const GridScroll& scroll : video.scrolls()) {
    // A scroll the terminal cannot show is left to the changed cells.
    if (!canScroll(scroll)) continue;
    hideCursor();
    emitScroll(scroll);
    scrollShadow(scroll);
  }
}

bool TerminalDisplay::canScroll(const GridScroll& scroll) const {
  bool wholeRows = scroll.window.left == 0 && scroll.window.right == gridColumns_ - 1;
  bool wholeScreen = scroll.window.top == 0 && scroll.window.bottom == terminalRows_ - 1;
  return wholeRows && scroll.window.bottom < terminalRows_ && !scrollForward_.empty() &&
         (wholeScreen || !scrollRegion_.empty());
}

void TerminalDisplay::emitScroll(const GridScroll& scroll) {
  // Lines that scroll in take the current colours: the default ones.
  setAttribute(normalAttribute);
  bool region = !scrollRegion_.empty();
  if (region) emit(terminfo_.format(scrollRegion_, scroll.window.top, scroll.window.bottom));
  cursorRow_ = -1;
  moveTo(scroll.window.bottom, 0);
  if (scroll.lines > 1 && !scrollForwardLines_.empty()) {
    emit(terminfo_.format(scrollForwardLines_, scroll.lines));
  } else {
    for (int line = 0; line < scroll.lines; ++line) emit(scrollForward_);
  }
  if (region) emit(terminfo_.format(scrollRegion_, 0, terminalRows_ - 1));
  // Setting the region moves the cursor on most terminals.
  cursorRow_ = -1;
}

void TerminalDisplay::scrollShadow(const GridScroll& scroll) {
  const Window& window = scroll.window;
  int columns = gridColumns_;
  for (int row = window.top; row <= window.bottom; ++row) {
    int from = row + scroll.lines;
    for (int column = 0; column < columns; ++column) {
      shadow_[row * columns + column] =
          from <= window.bottom ? shadow_[from * columns + column] : Cell{' ', normalAttribute};
    }
  }
}

bool TerminalDisplay::changed(const HostVideo& video, int index) const {
  return video.cells()[index] != shadow_[index];
}

void TerminalDisplay::drawChangedCells(const HostVideo& video) {
  for (int row = 0; row < drawnRows_; ++row) drawRow(video, row);
}

void TerminalDisplay::drawRow(const HostVideo& video, int row) {
  int limit = drawnColumns_;
  if (bottomRightScrolls_ && row == terminalRows_ - 1 && drawnColumns_ == terminalColumns_) {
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
  moveTo(row, start);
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
