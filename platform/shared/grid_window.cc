#include "platform/shared/grid_window.h"

#include <algorithm>
#include <cstring>

namespace padout::platform {

int rowTextWidth(const HostVideo& video, int row) {
  const Cell* cells = video.cells() + static_cast<ptrdiff_t>(row) * video.columns();
  const Cell* end = cells + video.columns();
  while (end > cells && !holdsText(end[-1])) --end;
  return static_cast<int>(end - cells);
}

int lastRowWithText(const HostVideo& video) {
  for (int row = video.rows() - 1; row >= 0; --row) {
    if (rowTextWidth(video, row) > 0) return row;
  }
  return -1;
}

void GridWindow::fit(int gridRows, int gridColumns, int screenRows, int screenColumns) {
  bool wasPartial = partial_;
  if (seen_.empty()) seen_.assign(static_cast<size_t>(gridRows) * gridColumns, untouchedCell);
  gridRows_ = gridRows;
  gridColumns_ = gridColumns;
  rows_ = std::min(screenRows, gridRows);
  columns_ = std::min(screenColumns, gridColumns);
  partial_ = rows_ < gridRows || columns_ < gridColumns;
  // The copy is kept only while the screen is partial.
  if (partial_ && !wasPartial) seenStale_ = true;
  top_ = std::clamp(top_, 0, gridRows_ - rows_);
}

void GridWindow::follow(const HostVideo& video) {
  size_t rowCells = static_cast<size_t>(gridColumns_);
  int first = -1;
  int last = -1;
  for (int row = 0; row < gridRows_; ++row) {
    const Cell* now = video.cells() + row * rowCells;
    Cell* before = seen_.data() + row * rowCells;
    if (std::memcmp(now, before, rowCells * sizeof(Cell)) == 0) continue;
    std::memcpy(before, now, rowCells * sizeof(Cell));
    // A row blanked shows nothing worth following.
    if (rowTextWidth(video, row) == 0) continue;
    if (first < 0) first = row;
    last = row;
  }
  bool stale = seenStale_;
  seenStale_ = false;
  if (first >= 0 && !stale) hold(first, last);
}

void GridWindow::holdEndRow(const HostVideo& video) {
  int row = std::min(endRow(video), gridRows_ - 1);
  hold(row, row);
}

int GridWindow::endRow(const HostVideo& video) {
  int last = lastRowWithText(video);
  return last < 0 ? video.cursor().position.row : last + 1;
}

int GridWindow::firstRowNotWhole(const HostVideo& video) const {
  for (int row = 0; row < gridRows_; ++row) {
    int width = rowTextWidth(video, row);
    if (width > 0 && (!showsRow(row) || width > columns_)) return row;
  }
  return -1;
}

void GridWindow::hold(int first, int last) {
  int top = top_;
  if (last - first + 1 > rows_ || last >= top + rows_) {
    top = last - rows_ + 1;
  } else if (first < top) {
    top = first;
  }
  top_ = std::clamp(top, 0, gridRows_ - rows_);
}

}  // namespace padout::platform
