#include "console/console.h"

#include <algorithm>

#include "driver/run_error.h"

namespace padout {

namespace {

constexpr int zoneWidth = 14;
constexpr platform::CursorShape hiddenShape{0x27, 0x07};
constexpr uint16_t illegalFunctionCall = 5;
constexpr uint16_t deviceIoError = 57;
constexpr char zoneBlanks[zoneWidth + 1] = "              ";

bool isConsole(platform::Dos& dos, uint16_t handle) {
  platform::DosAnswer info = dos.deviceInformation(handle);
  if (info.failed) return false;
  bool device = (info.value & platform::deviceBits::isDevice) != 0;
  bool console = (info.value & (platform::deviceBits::consoleInput |
                                platform::deviceBits::consoleOutput)) != 0;
  return device && console;
}

// Sign position, digits, one blank.
std::string_view numberText(int32_t value, char (&digits)[12]) {
  char* end = digits + sizeof digits;
  char* start = end;
  *--start = ' ';
  uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  *--start = value < 0 ? '-' : ' ';
  return std::string_view(start, static_cast<size_t>(end - start));
}

}  // namespace

Console::Console(platform::Machine& machine)
    : dos_(machine.dos()), video_(machine.video()) {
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
  if (row_ == rows_) {
    row_ = rows_ - 1;
    scrollAtFirstUse_ = true;
  }
  outputRedirected_ = !isConsole(dos_, platform::stdHandle::output);
  inputRedirected_ = !isConsole(dos_, platform::stdHandle::input);
}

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
  video_.setCursorPosition(page_, {static_cast<uint8_t>(row_ - 1),
                                   static_cast<uint8_t>(std::min(column_, columns_) - 1)});
}

bool Console::fitsPlainly(size_t length) const {
  return replayAllowed_ && !printerEcho_ &&
         currentColumn() - 1 + static_cast<int>(length) <= columns_;
}

void Console::breakReplay() {
  if (replay_.phase != LineReplay::Phase::idle && outputRedirected_) {
    size_t pending = replay_.numberLength;
    if (replay_.phase != LineReplay::Phase::afterNumber) pending += replay_.zoneLength;
    if (replay_.phase == LineReplay::Phase::afterText) pending += replay_.textLength;
    dos_.write(platform::stdHandle::output, replay_.line.data(), static_cast<uint16_t>(pending));
  }
  replay_.phase = LineReplay::Phase::idle;
  replay_.valid = false;
}

void Console::replayLineEnd() {
  replay_.phase = LineReplay::Phase::idle;
  if (outputRedirected_) {
    dos_.write(platform::stdHandle::output, replay_.line.data(),
               static_cast<uint16_t>(replay_.textEnd() + 2));
    outputColumn_ = 1;
    return;
  }
  row_ = replay_.row + 1;
  column_ = 1;
}

void Console::clearScreen() {
  forgetLine();
  useScreen();
  uint8_t lastRow = static_cast<uint8_t>(rows_ - 1);
  uint8_t lastColumn = static_cast<uint8_t>(columns_ - 1);
  video_.scrollUp(0, platform::normalAttribute,
                  {0, 0, static_cast<uint8_t>(lastRow - 1), lastColumn});
  video_.setCursorPosition(page_, {lastRow, 0});
  video_.writeCharacterAndAttribute(page_, ' ', platform::normalAttribute,
                                    static_cast<uint16_t>(columns_));
  row_ = 1;
  column_ = 1;
  biosCursorStale_ = true;
}

void Console::placeCursorSlow(int row, int column) {
  breakReplay();
  recordingStage_ = 0;
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    raiseError(illegalFunctionCall);
  }
  useScreen();
  row_ = row;
  column_ = column;
  biosCursorStale_ = true;
}

void Console::writeTextSlow(std::string_view text) {
  int stage = recordingStage_;
  forgetLine();
  bool record = (stage == 1 || stage == 2) && fitsPlainly(text.size()) &&
                recording_.textEnd() + text.size() + 2 <= LineReplay::capacity;
  int left = columns_ - (currentColumn() - 1);
  if (currentColumn() != 1 && static_cast<int>(text.size()) > left) endLineSlow();
  putText(text);
  if (!record) return;
  if (stage == 1) {
    recording_.zone = false;
    recording_.zoneLength = 0;
  }
  std::copy(text.begin(), text.end(), recording_.line.begin() + static_cast<long>(recording_.textEnd()));
  recording_.textLength = static_cast<uint8_t>(text.size());
  recording_.afterText = currentColumn();
  recordingStage_ = 3;
}

void Console::writeNumberSlow(int32_t value) {
  char digits[12];
  std::string_view text = numberText(value, digits);
  forgetLine();
  bool record = value >= 0 && fitsPlainly(text.size());
  if (record) {
    recording_ = LineReplay{};
    recording_.row = row_;
    recording_.column = column_;
    recording_.outputColumn = outputColumn_;
    recording_.value = value;
    std::copy(text.begin(), text.end(), recording_.line.begin());
    recording_.numberLength = static_cast<uint8_t>(text.size());
  }
  writeTextSlow(text);
  forgetLine();
  if (!record) return;
  recording_.afterNumber = currentColumn();
  recordingStage_ = 1;
}

void Console::nextZoneSlow() {
  int stage = recordingStage_;
  forgetLine();
  int before = currentColumn() - 1;
  int blanks = zoneWidth - before % zoneWidth;
  if (blanks + zoneWidth > columns_ - before) {
    endLineSlow();
    return;
  }
  bool record = stage == 1 && fitsPlainly(static_cast<size_t>(blanks));
  putText(std::string_view(zoneBlanks, static_cast<size_t>(blanks)));
  if (!record) return;
  std::copy_n(zoneBlanks, blanks, recording_.line.begin() + recording_.numberLength);
  recording_.zone = true;
  recording_.zoneLength = static_cast<uint8_t>(blanks);
  recording_.afterZone = currentColumn();
  recordingStage_ = 2;
}

void Console::endLineSlow() {
  int stage = recordingStage_;
  forgetLine();
  bool scrolls = !outputRedirected_ && row_ >= rows_ - 1;
  if (outputRedirected_) {
    emitRedirected("\r\n");
    outputColumn_ = 1;
  } else {
    useScreen();
    if (scrolls) {
      scrollArea();
      row_ = rows_ - 1;
    } else {
      ++row_;
    }
    column_ = 1;
    biosCursorStale_ = true;
    if (printerEcho_) echoToPrinter("\r\n", 2);
  }
  if (stage != 3 || scrolls || !replayAllowed_) return;
  size_t end = recording_.textEnd();
  recording_.line[end] = '\r';
  recording_.line[end + 1] = '\n';
  recording_.valid = true;
  recording_.phase = LineReplay::Phase::idle;
  replay_ = recording_;
}

void Console::putText(std::string_view text) {
  if (text.empty()) return;
  if (outputRedirected_) {
    emitRedirected(text);
    return;
  }
  useScreen();
  biosCursorStale_ = true;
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
  if (column_ > columns_) endLineSlow();
  cells_[(row_ - 1) * columns_ + (column_ - 1)] = {static_cast<uint8_t>(character),
                                                  platform::normalAttribute};
  ++column_;
  if (printerEcho_) echoToPrinter(&character, 1);
}

// Redirected output keeps the screen's line width: past the last column the
// next character starts a new line.
void Console::emitRedirected(std::string_view text) {
  while (!text.empty()) {
    if (outputColumn_ > columns_ && text.front() != '\r') {
      dos_.write(platform::stdHandle::output, "\r\n", 2);
      outputColumn_ = 1;
    }
    size_t room = text.front() == '\r' ? text.size()
                                       : static_cast<size_t>(columns_ - outputColumn_ + 1);
    std::string_view piece = text.substr(0, std::min(room, text.size()));
    // Refused or short writes are ignored, as DOS ignores them.
    dos_.write(platform::stdHandle::output, piece.data(), static_cast<uint16_t>(piece.size()));
    if (piece.front() != '\r') outputColumn_ += static_cast<int>(piece.size());
    text.remove_prefix(piece.size());
  }
}

void Console::echoToPrinter(const char* data, uint16_t count) {
  platform::DosAnswer answer = dos_.write(platform::stdHandle::printer, data, count);
  if (answer.failed) raiseError(deviceIoError);
}

void Console::beep() {
  forgetLine();
  dos_.directConsoleOutput('\a');
}

void Console::writeDirect(std::string_view text) {
  forgetLine();
  if (screenUsed_) syncBiosCursor();
  for (char character : text) dos_.directConsoleOutput(character);
}

void Console::directLineEnd() {
  writeDirect("\r\n");
  if (row_ >= rows_ - 1) {
    row_ = rows_ - 1;
  } else {
    ++row_;
  }
  column_ = 1;
  biosCursorStale_ = true;
}

void Console::togglePrinterEcho() {
  forgetLine();
  printerEcho_ = !printerEcho_;
}

void Console::restoreCursor() {
  forgetLine();
  if (!screenUsed_) return;
  syncBiosCursor();
  video_.setCursorShape(startShape_);
}

}  // namespace padout
