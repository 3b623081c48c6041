// The program's only way to show anything: the PC text screen, or standard
// output while that is redirected, with the printer echo beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/line_batch.h"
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
  void placeCursor(int row, int column);
  void writeText(std::string_view text);
  void writeNumber(int32_t value);
  void nextZone();
  void endLine();
  void beep();
  void writeDirect(std::string_view text);
  void directLineEnd();
  void togglePrinterEcho();
  // Run once at the end of the program, by any path.
  void restoreCursor();

  // A progress line: placeCursor, writeNumber, nextZone when asked,
  // writeText and endLine. The same line with the next count only changes
  // the digits that differ, so it is redrawn by those alone.
  void progressLine(int row, int column, int32_t count, bool zone, std::string_view text) {
    if (replay_.follows(row, column, outputColumn_, count, zone, text)) {
      int changed = replay_.increment();
      if (changed >= 0) {
        replayLine(changed);
        return;
      }
    }
    progressLineSlow(row, column, count, zone, text);
  }

  // How many progress lines of this form, with the counts that follow,
  // change nothing on the screen but the number's digits: those can be
  // applied together by advanceLines.
  int32_t linesAhead(int row, int column, int32_t next, bool zone, std::string_view text) const {
    if (!replay_.follows(row, column, outputColumn_, next, zone, text)) return 0;
    return replay_.largestOfSameLength() - replay_.value;
  }
  // The next `lines` of linesAhead's lines at once: the screen, the cursor
  // and the console as the last of them leaves them, and every one of them
  // in the redirected output, where the last of them may wait for
  // finishLines.
  void advanceLines(int32_t lines) {
    if (outputDiscarded_) {
      replay_.advance(lines);
      row_ = replay_.row;
      column_ = replay_.column;
      biosCursorStale_ = true;
    } else if (outputRedirected_) {
      emitLines(lines);
    } else {
      replayLine(replay_.advance(lines));
    }
  }
  void finishLines() {
    if (outputRedirected_) batch_.finish(dos_);
  }

  bool outputRedirected() const { return outputRedirected_; }
  bool inputRedirected() const { return inputRedirected_; }
  int row() const { return row_; }
  int column() const { return column_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  void replayLine(int changed) {
    row_ = replay_.row;
    column_ = replay_.column;
    biosCursorStale_ = true;
    if (outputRedirected_) {
      if (outputDiscarded_) return;
      batch_.finish(dos_);
      dos_.write(platform::stdHandle::output, replay_.bytes(),
                 static_cast<uint16_t>(replay_.length()));
      return;
    }
    platform::Cell* cell = cells_ + (row_ - 1) * columns_ + (column_ - 1);
    for (int index = changed; index < replay_.numberLength - 1; ++index) {
      cell[index].character = static_cast<uint8_t>(replay_.line[index]);
    }
    ++row_;
    column_ = 1;
  }
  void emitLines(int32_t lines);
  void progressLineSlow(int row, int column, int32_t count, bool zone, std::string_view text);
  bool linePlain(int row, int column, std::string_view number, bool zone, std::string_view text,
                 int& zoneBlanks) const;
  void forgetLine() { replay_.valid = false; }

  // The blanks from `before` columns written up to the next zone, or nothing
  // when the zone after it would not fit: the line ends instead.
  std::optional<int> zoneBlanksAfter(int before) const;
  // A line end's move to column 1 of the next row; on the scrolling area's
  // last row the cursor stays there, the area scrolled when asked.
  void nextRow(bool scroll);
  void useScreen();
  void scrollArea();
  void putOnScreen(char character);
  void putText(std::string_view text);
  void emitRedirected(std::string_view text);
  void echoToPrinter(const char* data, uint16_t count);
  void syncBiosCursor();
  int currentColumn() const;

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
  // Output to the null device: progress lines are not built for it, since
  // nothing can read them; everything else goes out as to any redirection.
  bool outputDiscarded_ = false;
  bool lineDiscarded_ = false;
  bool inputRedirected_ = false;
  bool printerEcho_ = false;
  int row_ = 1;
  int column_ = 1;
  int outputColumn_ = 1;
  LineReplay replay_;
  LineBatch batch_;
};

}  // namespace padout
