/*
 * Draws text straight into the cells of the text page, or sends it to standard output when that is
 * redirected. Each way has its own position: row_ and column_ for the screen, outputColumn_ for
 * the redirected stream. Text passes from writeText through putText to the cells or to
 * emitRedirected, and a full line wraps only once another character follows. progressLineSlow
 * draws a progress line in full and records it in replay_, from which emitLines makes the
 * following ones; writeText, nextZone and endLine drop that record, since the line may no longer
 * stand as recorded.
 */
#include "console/console.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/error_numbers.h"
#include "common/run_error.h"

namespace padout {

namespace {

constexpr int zoneWidth = 14;
constexpr platform::CursorShape hiddenShape{0x27, 0x07};

// One of the given bits is enough. A failed query counts as no device.
bool isDeviceWith(const platform::DosAnswer& info, uint16_t bits) {
  return !info.failed && (info.value & platform::deviceBits::isDevice) != 0 &&
         (info.value & bits) != 0;
}

bool isConsole(platform::Dos& dos, uint16_t handle) {
  return isDeviceWith(dos.deviceInformation(handle),
                      platform::deviceBits::consoleInput | platform::deviceBits::consoleOutput);
}

// Sign position, digits, one blank.
std::string_view numberText(int32_t value, char (&digits)[12]) {
  // Filled from the back. Sign, ten digits and the blank take exactly the 12 characters, and the
  // returned view points into the caller's buffer, which must outlive it.
  char* end = digits + sizeof digits;
  char* start = end;
  *--start = ' ';
  // Negated as unsigned, because -2147483648 has no positive int32_t counterpart.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // The body runs once even for 0, which gives " 0 ".
  do {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  *--start = value < 0 ? '-' : ' ';
  return std::string_view(start, static_cast<size_t>(end - start));
}

}  // namespace

Console::Console(platform::Machine& machine) : dos_(machine.dos()), video_(machine.video()) {
  platform::VideoMode mode = video_.videoMode();
  page_ = mode.page;
  columns_ = mode.columns;
  std::optional<uint8_t> rowsLessOne = video_.fontRowsLessOne();
  rows_ = rowsLessOne ? *rowsLessOne + 1 : 25;
  cells_ = video_.textPage(page_);
  platform::CursorState cursor = video_.readCursor(page_);
  startShape_ = cursor.shape;
  row_ = std::min(cursor.position.row + 1, rows_);
  column_ = std::min(cursor.position.column + 1, columns_);
  // The bottom row lies outside the scrolling area. With 25 rows, a cursor found on row 25 becomes
  // row 24, and the scroll this calls for waits until useScreen, so that construction shows
  // nothing.
  if (row_ == rows_) {
    row_ = rows_ - 1;
    scrollAtFirstUse_ = true;
  }
  platform::DosAnswer output = dos_.deviceInformation(platform::stdHandle::output);
  outputRedirected_ = !isDeviceWith(
      output, platform::deviceBits::consoleInput | platform::deviceBits::consoleOutput);
  outputDiscarded_ = outputRedirected_ && isDeviceWith(output, platform::deviceBits::nullDevice);
  inputRedirected_ = !isConsole(dos_, platform::stdHandle::input);
}

// Must run before row_ is relied on for drawing: the first call may scroll the area, and hides the
// cursor until restoreCursor.
void Console::useScreen() {
  if (screenUsed_) return;
  screenUsed_ = true;
  if (scrollAtFirstUse_) scrollArea();
  video_.setCursorShape(hiddenShape);
}

void Console::scrollArea() {
  video_.scrollUp(1, platform::normalAttribute,
                  {0, 0, static_cast<uint8_t>(rows_ - 2), static_cast<uint8_t>(columns_ - 1)});
}

// The BIOS cursor is only looked at by direct console output and at the
// end, so it is brought up to date then rather than at every move.
void Console::syncBiosCursor() {
  if (!biosCursorStale_) return;
  biosCursorStale_ = false;
  // After a full row column_ is one past the edge: with 80 columns, 81 is held to 80 and goes out
  // as 79, counted from 0.
  video_.setCursorPosition(page_, {static_cast<uint8_t>(row_ - 1),
                                   static_cast<uint8_t>(std::min(column_, columns_) - 1)});
}

int Console::currentColumn() const { return outputRedirected_ ? outputColumn_ : column_; }

// The lines must not outrun linesAhead: length and lastDigit are taken once, so the number may not
// grow a digit on the way.
void Console::emitLines(int32_t lines) {
  row_ = replay_.row;
  column_ = replay_.column;
  biosCursorStale_ = true;
  if (LineBatch::suits(replay_)) {
    // Read before advance moves the value on to the last line.
    int32_t first = replay_.value + 1;
    replay_.advance(lines);
    batch_.emit(replay_, first, replay_.value, dos_);
    return;
  }
  // Whole lines are copied at a fixed size, the slack past each one being
  // overwritten by the next. Between two carries only the last digit
  // changes: it is patched in the copy, so that the line itself is only
  // written at a carry.
  constexpr size_t stagingSize = 8192;
  // A copy starts at stagingSize - length at the latest, so the extra capacity bytes keep its
  // slack inside the buffer.
  char staging[stagingSize + LineReplay::capacity];
  size_t used = 0;
  const size_t length = replay_.length();
  // The number ends in a blank, so its last digit is second from the end: index 2 in " 17 ".
  const int lastDigit = replay_.numberLength - 2;
  auto room = [&] {
    if (used + length <= stagingSize) return;
    dos_.write(platform::stdHandle::output, staging, static_cast<uint16_t>(used));
    used = 0;
  };
  while (lines > 0) {
    int digit = replay_.line[lastDigit] - u8'0';
    // From 17 with five lines due, the first run is 2 (18 and 19), the carry makes 20 by
    // increment, and a run of 2 gives 21 and 22.
    int32_t run = std::min<int32_t>(lines, 9 - digit);
    if (run == 0) {
      replay_.increment();
      room();
      std::memcpy(staging + used, replay_.bytes(), LineReplay::capacity);
      used += length;
      --lines;
      continue;
    }
    for (int32_t line = 1; line <= run; ++line) {
      room();
      std::memcpy(staging + used, replay_.bytes(), LineReplay::capacity);
      staging[used + lastDigit] = static_cast<char>('0' + digit + line);
      used += length;
    }
    // The recorded line catches up with the patched copies, since the next carry starts from its
    // digits.
    replay_.line[lastDigit] = static_cast<char8_t>(u8'0' + digit + run);
    replay_.value += run;
    lines -= run;
  }
  if (used != 0) dos_.write(platform::stdHandle::output, staging, static_cast<uint16_t>(used));
}

void Console::clearScreen() {
  forgetLine();
  useScreen();
  uint8_t lastRow = static_cast<uint8_t>(rows_ - 1);
  uint8_t lastColumn = static_cast<uint8_t>(columns_ - 1);
  // Scrolling by 0 lines blanks the whole window. The bottom row is outside it and is blanked
  // separately below, which leaves the BIOS cursor down there and hence stale.
  video_.scrollUp(0, platform::normalAttribute,
                  {0, 0, static_cast<uint8_t>(lastRow - 1), lastColumn});
  video_.setCursorPosition(page_, {lastRow, 0});
  video_.writeCharacterAndAttribute(page_, ' ', platform::normalAttribute,
                                    static_cast<uint16_t>(columns_));
  row_ = 1;
  column_ = 1;
  biosCursorStale_ = true;
}

// Acts on the screen even while output is redirected, and leaves outputColumn_ alone. The range is
// checked before anything changes.
void Console::placeCursor(int row, int column) {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    raiseError(errorNumber::illegalFunctionCall);
  }
  useScreen();
  row_ = row;
  column_ = column;
  biosCursorStale_ = true;
}

void Console::writeText(std::string_view text) {
  forgetLine();
  // At column 75 of 80 six places are left, so a text of seven starts on a new line. At column 1 a
  // new line would gain nothing, and a longer text wraps instead.
  int left = columns_ - (currentColumn() - 1);
  if (currentColumn() != 1 && static_cast<int>(text.size()) > left) endLine();
  putText(text);
}

void Console::writeNumber(int32_t value) {
  char digits[12];
  writeText(numberText(value, digits));
}

std::optional<int> Console::zoneBlanksAfter(int before) const {
  // With 80 columns, 3 written give 11 blanks, and 42 give a full 14. After 56 the next zone would
  // start at 70 with only 10 columns left, so the line ends.
  int blanks = zoneWidth - before % zoneWidth;
  if (blanks + zoneWidth > columns_ - before) return std::nullopt;
  return blanks;
}

void Console::nextZone() {
  forgetLine();
  std::optional<int> blanks = zoneBlanksAfter(currentColumn() - 1);
  if (!blanks) {
    endLine();
    return;
  }
  static constexpr char zoneBlanks[zoneWidth + 1] = "              ";
  putText(std::string_view(zoneBlanks, static_cast<size_t>(*blanks)));
}

void Console::endLine() {
  forgetLine();
  if (outputRedirected_) {
    emitRedirected("\r\n");
    outputColumn_ = 1;
    return;
  }
  useScreen();
  nextRow(true);
  if (printerEcho_) echoToPrinter("\r\n", 2);
}

// With 25 rows, a line end on row 24 or on the bottom row 25 leads to row 24.
void Console::nextRow(bool scroll) {
  if (row_ >= rows_ - 1) {
    if (scroll) scrollArea();
    row_ = rows_ - 1;
  } else {
    ++row_;
  }
  column_ = 1;
  biosCursorStale_ = true;
}

void Console::putText(std::string_view text) {
  if (text.empty()) return;
  if (outputRedirected_) {
    emitRedirected(text);
    return;
  }
  useScreen();
  biosCursorStale_ = true;
  // A text that just fits may leave column_ at columns_ + 1; the wrap is left to the next
  // character. The printer echo needs the slower way, character by character.
  if (!printerEcho_ && column_ - 1 + static_cast<int>(text.size()) <= columns_) {
    platform::Cell* cell = cells_ + (row_ - 1) * columns_ + (column_ - 1);
    for (char character : text) {
      *cell++ = {static_cast<uint8_t>(character), platform::normalAttribute};
    }
    column_ += static_cast<int>(text.size());
    return;
  }
  for (char character : text) putOnScreen(character);
}

void Console::putOnScreen(char character) {
  if (column_ > columns_) endLine();
  cells_[(row_ - 1) * columns_ + (column_ - 1)] = {static_cast<uint8_t>(character),
                                                   platform::normalAttribute};
  ++column_;
  if (printerEcho_) echoToPrinter(&character, 1);
}

// Redirected output keeps the screen's line width: past the last column the
// next character starts a new line.
void Console::emitRedirected(std::string_view text) {
  batch_.finish(dos_);
  while (!text.empty()) {
    // A line end is let through at a full line, which would otherwise be ended twice. From column
    // 79 of 80, five characters go out as two, a line end and three, leaving column 4.
    if (outputColumn_ > columns_ && text.front() != '\r') {
      if (!lineDiscarded_) dos_.write(platform::stdHandle::output, "\r\n", 2);
      outputColumn_ = 1;
    }
    size_t room =
        text.front() == '\r' ? text.size() : static_cast<size_t>(columns_ - outputColumn_ + 1);
    std::string_view piece = text.substr(0, std::min(room, text.size()));
    // Refused or short writes are ignored, as DOS ignores them.
    if (!lineDiscarded_) {
      dos_.write(platform::stdHandle::output, piece.data(), static_cast<uint16_t>(piece.size()));
    }
    if (piece.front() != '\r') outputColumn_ += static_cast<int>(piece.size());
    text.remove_prefix(piece.size());
  }
}

void Console::echoToPrinter(const char* data, uint16_t count) {
  platform::DosAnswer answer =
      systemCall([&] { return dos_.write(platform::stdHandle::printer, data, count); });
  if (answer.failed) raiseError(errorNumber::deviceIoError);
}

// Direct output reaches standard output after the lines already due.
void Console::beep() {
  batch_.finish(dos_);
  dos_.directConsoleOutput('\a');
}

void Console::writeDirect(std::string_view text) {
  forgetLine();
  batch_.finish(dos_);
  // Direct output appears at the BIOS cursor, which must first be moved to where the console
  // stands.
  if (screenUsed_) syncBiosCursor();
  for (char character : text) dos_.directConsoleOutput(character);
}

void Console::directLineEnd() {
  writeDirect("\r\n");
  // The teletype scrolls the screen itself.
  nextRow(false);
}

void Console::togglePrinterEcho() {
  // A replayed line bypasses the echo, so none may be replayed once it is on.
  forgetLine();
  printerEcho_ = !printerEcho_;
}

// Whether the line goes down without a fit-rule line end, a wrap, a zone
// line end or a scroll: then it stands whole on its row, or in one line of
// redirected output.
bool Console::linePlain(int row, int column, std::string_view number, bool zone,
                        std::string_view text, int& zoneBlanks) const {
  int at = outputRedirected_ ? outputColumn_ : column;
  zoneBlanks = 0;
  if (at - 1 + static_cast<int>(number.size()) > columns_) return false;
  at += static_cast<int>(number.size());
  if (zone) {
    std::optional<int> blanks = zoneBlanksAfter(at - 1);
    if (!blanks) return false;
    zoneBlanks = *blanks;
    at += zoneBlanks;
  }
  if (at - 1 + static_cast<int>(text.size()) > columns_) return false;
  bool scrolls = !outputRedirected_ && row >= rows_ - 1;
  size_t length = number.size() + static_cast<size_t>(zoneBlanks) + text.size() + 2;
  return !scrolls && length <= LineReplay::capacity;
}

void Console::progressLineSlow(int row, int column, int32_t count, bool zone,
                               std::string_view text) {
  char digits[12];
  std::string_view number = numberText(count, digits);
  int zoneBlanks = 0;
  // Settled before drawing, which moves outputColumn_. Negative counts are left out, as their
  // digits fall when the count rises.
  bool record = !printerEcho_ && count >= 0 && row >= 1 && row <= rows_ &&
                linePlain(row, column, number, zone, text, zoneBlanks);
  int outputColumnBefore = outputColumn_;
  placeCursor(row, column);
  // Columns are still counted while the writes are held back.
  lineDiscarded_ = outputDiscarded_;
  writeNumber(count);
  if (zone) nextZone();
  writeText(text);
  endLine();
  lineDiscarded_ = false;
  if (!record) return;
  LineReplay& line = replay_;
  line.row = row;
  line.column = column;
  line.outputColumn = outputColumnBefore;
  line.value = count;
  line.zone = zone;
  line.numberLength = static_cast<uint8_t>(number.size());
  line.zoneLength = static_cast<uint8_t>(zoneBlanks);
  line.textLength = static_cast<uint8_t>(text.size());
  auto out = line.line.begin();
  out = std::copy(number.begin(), number.end(), out);
  out = std::fill_n(out, zoneBlanks, u8' ');
  out = std::copy(text.begin(), text.end(), out);
  std::copy(text.begin(), text.end(), line.text.begin());
  *out++ = u8'\r';
  *out = u8'\n';
  // Set last, because the drawing calls above cleared it.
  line.valid = true;
}

void Console::restoreCursor() {
  // An unused screen still has its own cursor shape and position.
  if (!screenUsed_) return;
  // Direct output moves the BIOS cursor but not the console's.
  biosCursorStale_ = true;
  syncBiosCursor();
  video_.setCursorShape(startShape_);
}

}  // namespace padout
