// The part of the grid that a screen smaller than it shows. While the run
// lasts the window follows the rows the program changes, so the count is
// seen moving; at a key prompt and at the end it holds the row below the
// last text, and the rows with text it cannot show whole (cut at the
// screen's width, or outside it) are the ones a display writes out again
// as plain lines.
#pragma once

#include <vector>

#include "platform/shared/host_video.h"

namespace padout::platform {

// A character that shows on the screen.
inline bool holdsText(Cell cell) { return cell.character != 0 && cell.character != ' '; }

// The columns a row's text takes, trailing blanks cut; 0 for a row without
// text.
int rowTextWidth(const HostVideo& video, int row);

// The last row with text; -1: none.
int lastRowWithText(const HostVideo& video);

class GridWindow {
 public:
  // The smallest screen that gets a window: the count's row and the rows
  // around it. Below it a terminal shows the plain lines only.
  static constexpr int smallestRows = 8;
  static constexpr int smallestColumns = 40;

  // The grid's size and the screen's; the window keeps its place as far as
  // it can.
  void fit(int gridRows, int gridColumns, int screenRows, int screenColumns);
  // The screen is smaller than the grid: it shows only the window.
  bool partial() const { return partial_; }
  // The first grid row shown, and how many rows and columns are.
  int top() const { return top_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  bool showsRow(int row) const { return row >= top_ && row < top_ + rows_; }

  // Moves to hold the rows with text the program changed since the last
  // call; when they do not all fit, the lowest of them.
  void follow(const HostVideo& video);
  // Moves to hold the end row.
  void holdEndRow(const HostVideo& video);
  // Where the next output goes on a partial screen: the row below the last
  // text (the grid's height when that is its last row), the cursor's row
  // on a screen without text.
  static int endRow(const HostVideo& video);
  // The first row with text that is cut or outside the window; -1 when the
  // window shows every one whole.
  int firstRowNotWhole(const HostVideo& video) const;

 private:
  void hold(int first, int last);

  int gridRows_ = 0;
  int gridColumns_ = 0;
  int rows_ = 0;
  int columns_ = 0;
  int top_ = 0;
  bool partial_ = false;
  // The grid as the last call to follow saw it.
  std::vector<Cell> seen_;
  bool seenStale_ = false;
};

}  // namespace padout::platform
