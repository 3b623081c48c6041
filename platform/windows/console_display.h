// Brings a Windows console up to date with the video grid: only the cells
// that changed since the last frame are written into the console's buffer,
// the grid's scrolls are scrolled there, and the cursor is hidden while the
// program runs.
#pragma once

#include <windows.h>

#include <optional>
#include <utility>
#include <vector>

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
  void drawFrame(HostVideo& video);
  // The last frame, then the cursor shown at the BIOS cursor when the
  // program used the screen, as it was found otherwise. Only the first call
  // acts.
  void finish(HostVideo& video);
  // The cursor as it was found, without a frame: for an end that cannot
  // wait for one.
  void restoreCursor();

 private:
  void hideCursor();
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
  int drawnRows_ = 0;
  int drawnColumns_ = 0;
  std::vector<Cell> shadow_;
  std::vector<CHAR_INFO> run_;
  // The runs of changed cells of the row at hand, start and end.
  std::vector<std::pair<int, int>> runs_;
  std::optional<CONSOLE_CURSOR_INFO> foundCursor_;
  int pendingBells_ = 0;
  bool finished_ = false;
};

}  // namespace padout::platform::windows
