// The program's only way to show anything: the PC text screen, or standard
// output while that is redirected, with the printer echo beside it.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/line_replay.h"
#include "platform/machine.h"

namespace padout {

class Console {
 public:
  // Reads the screen's mode, size and cursor, and whether output is
  // redirected. Shows nothing.
  explicit Console(platform::Machine& machine);

  void clearScreen();
  // 1-based; raises error 5 outside the screen.
  void placeCursor(int row, int column) {
    if (replay_.phase != LineReplay::Phase::idle || recordingStage_ != 0 || !screenUsed_ ||
        row < 1 || row > rows_ || column < 1 || column > columns_) {
      placeCursorSlow(row, column);
      return;
    }
    row_ = row;
    column_ = column;
    biosCursorStale_ = true;
  }
  void writeText(std::string_view text) {
    if (!replayText(text)) writeTextSlow(text);
  }
  void writeNumber(int32_t value) {
    if (!replayNumber(value)) writeNumberSlow(value);
  }
  void nextZone() {
    if (replay_.phase == LineReplay::Phase::afterNumber && replay_.zone) {
      replay_.phase = LineReplay::Phase::afterZone;
      setColumn(replay_.afterZone);
      return;
    }
    nextZoneSlow();
  }
  void endLine() {
    if (replay_.phase == LineReplay::Phase::afterText) {
      replayLineEnd();
      return;
    }
    endLineSlow();
  }
  void beep();
  void writeDirect(std::string_view text);
  void directLineEnd();
  void togglePrinterEcho();
  // Run once at the end of the program, by any path.
  void restoreCursor();

  bool outputRedirected() const { return outputRedirected_; }
  bool inputRedirected() const { return inputRedirected_; }
  int row() const { return row_; }
  int column() const { return column_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // Redrawing a repeated line by its changed digits is how the console keeps
  // the fill step cheap; turning it off gives the plain path, for comparison.
  void setReplay(bool on) { replayAllowed_ = on; }

 private:
  bool replayNumber(int32_t value) {
    if (!replay_.startsAt(row_, column_, outputColumn_, value)) return false;
    int changed = replay_.increment();
    if (changed < 0) return false;
    replay_.phase = LineReplay::Phase::afterNumber;
    if (!outputRedirected_) {
      platform::Cell* cell = cells_ + (row_ - 1) * columns_ + (column_ - 1);
      for (int index = changed; index < replay_.numberLength - 1; ++index) {
        cell[index].character = static_cast<uint8_t>(replay_.line[index]);
      }
      biosCursorStale_ = true;
    }
    setColumn(replay_.afterNumber);
    return true;
  }
  bool replayText(std::string_view text) {
    bool inLine = replay_.phase == LineReplay::Phase::afterZone ||
                  (replay_.phase == LineReplay::Phase::afterNumber && !replay_.zone);
    if (!inLine || !replay_.textMatches(text)) return false;
    replay_.phase = LineReplay::Phase::afterText;
    setColumn(replay_.afterText);
    return true;
  }
  void replayLineEnd();
  void setColumn(int column) {
    if (outputRedirected_) {
      outputColumn_ = column;
    } else {
      column_ = column;
    }
  }

  void placeCursorSlow(int row, int column);
  void writeTextSlow(std::string_view text);
  void writeNumberSlow(int32_t value);
  void nextZoneSlow();
  void endLineSlow();
  // Ends a replayed line that the program left half-way: its pending
  // redirected bytes go out, and it no longer stands for the screen.
  void breakReplay();
  void forgetLine() {
    breakReplay();
    recording_.valid = false;
    recordingStage_ = 0;
  }

  void useScreen();
  void scrollArea();
  void putOnScreen(char character);
  void putText(std::string_view text);
  void emitRedirected(std::string_view text);
  void echoToPrinter(const char* data, uint16_t count);
  void syncBiosCursor();
  int currentColumn() const { return outputRedirected_ ? outputColumn_ : column_; }
  bool fitsPlainly(size_t length) const;

  platform::Dos& dos_;
  platform::Video& video_;
  uint8_t page_ = 0;
  int rows_ = 25;
  int columns_ = 80;
  platform::Cell* cells_ = nullptr;
  platform::CursorShape startShape_;
  bool scrollAtFirstUse_ = false;
  bool screenUsed_ = false;
  bool biosCursorStale_ = false;
  bool outputRedirected_ = false;
  bool inputRedirected_ = false;
  bool printerEcho_ = false;
  int row_ = 1;
  int column_ = 1;
  int outputColumn_ = 1;

  bool replayAllowed_ = true;
  LineReplay replay_;
  LineReplay recording_;
  int recordingStage_ = 0;
};

}  // namespace padout
