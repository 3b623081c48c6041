// The program's only way to show anything: the PC text screen, or standard
// output while that is redirected, with the printer echo beside it.
#pragma once

#include <cstdint>
#include <string_view>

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

  bool outputRedirected() const { return outputRedirected_; }
  bool inputRedirected() const { return inputRedirected_; }
  int row() const { return row_; }
  int column() const { return column_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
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
  bool inputRedirected_ = false;
  bool printerEcho_ = false;
  int row_ = 1;
  int column_ = 1;
  int outputColumn_ = 1;
};

}  // namespace padout
