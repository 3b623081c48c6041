// Brings a terminal up to date with the video grid: draws only the cells that
// changed since the last frame, replays the grid's scrolls as terminal
// scrolls, rings the bells, and keeps the cursor hidden while the program runs.
// A terminal smaller than the grid shows a window onto it (GridWindow).
#pragma once

#include <string>
#include <vector>

#include "platform/posix/giving_way_writer.h"
#include "platform/posix/terminfo.h"
#include "platform/shared/grid_window.h"
#include "platform/shared/host_video.h"

namespace padout::platform::posix {

class TerminalDisplay {
 public:
  // Draws on `fd` for a terminal of that type and visible size (0: the
  // grid's). A negative fd, an unknown type, a type without cursor
  // addressing, or a terminal smaller than the smallest window draws
  // nothing while the run lasts, and shows the plain lines instead.
  TerminalDisplay(const std::string& terminalType, int fd, int visibleRows = 0,
                  int visibleColumns = 0);

  bool drawing() const;
  // Where the terminal's cursor stood at start: plain lines begin on a line
  // of their own.
  void noteStartColumn(int column) { plainLinesOnNewLine_ = column > 0; }
  // What asks the terminal where its cursor stands; empty when not drawing.
  std::string cursorQuery() const;

  // The bell sounds at the next frame.
  void ringBell() { ++pendingBells_; }
  // A key prompt waits from the next frame on: a window holds the prompt,
  // and the rows it does not show whole are written out as plain lines.
  void keyPromptWaits() { promptWaiting_ = true; }
  void drawFrame(HostVideo& video);
  // The last frame, then the cursor shown at the BIOS cursor when the
  // program used the screen, on the next row when text stands at or after
  // it there; in a window, on the row below the last text, after the plain
  // lines of the rows it does not show whole. A terminal without cursor
  // addressing gets the plain lines instead. Only the first call acts.
  void finish(HostVideo& video);
  // The frame so far, and the cursor shown below the last row with text,
  // for a stop.
  void release(HostVideo& video);
  // Every cell drawn again at the next frame, the cursor hidden again: the
  // terminal's contents are not known any more.
  void repaintAll();
  // The terminal now shows this many rows and columns; the grid keeps its
  // size, and the next frame repaints the window that fits.
  void resize(int visibleRows, int visibleColumns);
  // On a terminal that draws nothing (no cursor addressing, too small), the
  // grid's rows that hold text, as plain lines. Only the first call acts.
  void writePlainLines(const HostVideo& video);
  // What shows the cursor with the default colours; empty when not drawing.
  std::string cursorShowBytes() const;
  // The last row with text on the terminal as drawn so far; -1: none.
  int lastRowWithText() const;
  // The same in the grid, drawn or not.
  int lastRowWithText(const HostVideo& video) const;
  // What a crash writes: the cursor shown on the row below `row` (-1: where
  // it stands), as every other end leaves it.
  std::string crashEndBytes(int row) const;

 private:
  void loadCapabilities();
  bool tooSmall() const;
  void measure(const HostVideo& video);
  GridWindow windowFor(const HostVideo& video) const;
  void fitToTerminal();
  void showCursor(const HostVideo& video);
  void showCursorBelowText(const HostVideo& video);
  void moveWindow(const HostVideo& video);
  void shiftWindow(int oldTop);
  void showRowsWhole(const HostVideo& video);
  void writeRowText(const HostVideo& video, int row);
  void replayScrolls(HostVideo& video);
  void emitScroll(int top, int bottom, int lines);
  void scrollShadow(int top, int bottom, int lines);
  void drawChangedCells(const HostVideo& video);
  void drawRow(const HostVideo& video, int row);
  int runEnd(const HostVideo& video, int row, int start, int limit) const;
  bool changed(const HostVideo& video, int index) const;
  void writeRun(const HostVideo& video, int row, int start, int end);
  int blankTail(const HostVideo& video, int row, int start, int end) const;
  void hideCursor();
  void moveTo(int row, int column);
  void setAttribute(uint8_t attribute);
  void appendColours(uint8_t attribute);
  void emit(const std::string& sequence) { output_ += sequence; }
  void flush();
  bool send(const std::string& bytes);

  Terminfo terminfo_;
  int fd_;
  GivingWayWriter writer_;
  int visibleRows_;
  int visibleColumns_;

  std::string cursorAddress_;
  std::string scrollRegion_;
  std::string scrollForward_;
  std::string scrollForwardLines_;
  std::string clearToEnd_;
  std::string clearToScreenEnd_;
  std::string cursorInvisible_;
  std::string cursorNormal_;
  std::string plain_;
  std::string foreground_;
  std::string background_;
  std::string bold_;
  std::string blink_;
  std::string reverse_;
  std::string cursorQuery_;
  int colours_ = 0;
  // Writing the bottom-right cell would scroll the whole screen.
  bool bottomRightScrolls_ = false;

  // Sizes taken from the grid at the first frame.
  int gridRows_ = 0;
  int gridColumns_ = 0;
  int terminalRows_ = 0;
  int terminalColumns_ = 0;
  // The part of the grid drawn: all of it on a terminal as large.
  GridWindow window_;

  // How long the last frame may wait for a terminal that gave way: the
  // run still ends within a second or two.
  static constexpr int lastFrameGraceMilliseconds = 1000;

  std::vector<Cell> shadow_;
  std::string output_;
  // The rest of a frame that a held-up terminal took only in part.
  std::string cutFrame_;
  int graceLeftMilliseconds_ = 0;
  int pendingBells_ = 0;
  int cursorRow_ = -1;  // where the terminal's cursor stands; -1: unknown
  int cursorColumn_ = -1;
  int attribute_ = -1;  // the terminal's current attribute; -1: unknown
  bool cursorHidden_ = false;
  // Something was drawn: the terminal shows a frame, its cursor hidden.
  bool drewFrames_ = false;
  bool broken_ = false;
  bool finished_ = false;
  bool plainLinesWritten_ = false;
  bool plainLinesOnNewLine_ = false;
  bool repaintPending_ = false;
  bool promptWaiting_ = false;
  bool finishing_ = false;
  // The window's rows were written out as plain lines below it: nothing
  // more is drawn there until a repaint.
  bool wholeRowsShown_ = false;
};

}  // namespace padout::platform::posix
