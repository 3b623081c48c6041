// Brings a Windows console up to date with the video grid: only the cells
// that changed since the last frame are written into the console's buffer,
// the grid's scrolls are scrolled there, and the cursor is hidden while the
// program runs. A console smaller than the grid shows a window onto it
// (GridWindow).
#pragma once

#include <windows.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/shared/grid_window.h"
#include "platform/shared/host_video.h"

namespace padout::platform::windows {

class ConsoleDisplay {
 public:
  // Draws into the window `window` of the console behind `console`; an
  // invalid handle draws nothing. Attribute 07h is shown in
  // `defaultAttributes`, the colours the console had.
  ConsoleDisplay(HANDLE console, SMALL_RECT window, WORD defaultAttributes);

  bool drawing() const { return console_ != INVALID_HANDLE_VALUE; }
  // The bell sounds at the next frame.
  void ringBell() { ++pendingBells_; }
  // A key prompt waits from the next frame on: a window holds the prompt,
  // and the rows it does not show whole are written out as plain lines.
  void keyPromptWaits() { promptWaiting_ = true; }
  void drawFrame(HostVideo& video);
  // The last frame, then the cursor shown at the BIOS cursor when the
  // program used the screen (in a window, on the row below the last text,
  // after the plain lines of the rows it does not show whole), as it was
  // found otherwise. Only the first call acts.
  void finish(HostVideo& video);
  // The cursor as it was found, without a frame: for an end that cannot
  // wait for one.
  void restoreCursor();

 private:
  void hideCursor();
  void moveView(const HostVideo& video);
  void showRowsWhole(const HostVideo& video);
  void placeEndCursor(const HostVideo& video);
  COORD consoleCell(int row, int column) const;
  void replayScrolls(HostVideo& video);
  // Changed cells in rows first to last, columns start to end (past).
  struct Block {
    int firstRow = 0;
    int lastRow = 0;
    int start = 0;
    int end = 0;
  };

  void drawRows(const HostVideo& video);
  bool joins(const std::optional<Block>& block, int row) const;
  void findRuns(const HostVideo& video, int row);
  void writeBlock(const HostVideo& video, const Block& block);
  WORD shownAttributes(Cell cell) const;
  bool changed(const HostVideo& video, int index) const {
    return video.cells()[index] != shadow_[index];
  }

  HANDLE console_;
  SMALL_RECT window_;
  WORD defaultAttributes_;
  // The part of the grid drawn: all of it on a console as large.
  GridWindow view_;
  std::vector<Cell> shadow_;
  std::vector<CHAR_INFO> run_;
  // The runs of changed cells of the row at hand, start and end.
  std::vector<std::pair<int, int>> runs_;
  std::optional<CONSOLE_CURSOR_INFO> foundCursor_;
  int pendingBells_ = 0;
  bool finished_ = false;
  bool promptWaiting_ = false;
  bool finishing_ = false;
  // The window's rows were written out as plain lines: nothing more is
  // drawn.
  bool wholeRowsShown_ = false;
};

}  // namespace padout::platform::windows
