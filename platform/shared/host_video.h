// The video BIOS on the host: a text page of the terminal's size that the
// program writes into, read by the display at each frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/video.h"

namespace padout::platform {

// A scroll of the grid, kept so the display can draw it as a terminal scroll.
struct GridScroll {
  Window window;
  uint8_t lines = 1;
};

class HostVideo : public Video {
 public:
  static constexpr int minimumRows = 25;
  static constexpr int minimumColumns = 80;
  static constexpr int largestSide = 255;

  // The terminal's size (0 when unknown) decides the grid once, within the
  // sizes a text page can have.
  HostVideo(int terminalRows, int terminalColumns, CursorPosition startCursor);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  const Cell* cells() const { return cells_.data(); }
  CursorState cursor() const { return {cursor_, shape_}; }
  // Moved, shaped, scrolled or written through a BIOS service: the program
  // has taken the screen, so its cursor is the one to leave behind.
  bool used() const { return used_; }

  // The scrolls since the last clearScrolls, oldest first.
  std::span<const GridScroll> scrolls() const { return {scrolls_.data(), scrollCount_}; }
  void clearScrolls() { scrollCount_ = 0; }

  VideoMode videoMode() override;
  std::optional<uint8_t> fontRowsLessOne() override;
  CursorState readCursor(uint8_t page) override;
  void setCursorPosition(uint8_t page, CursorPosition position) override;
  void setCursorShape(CursorShape shape) override;
  void scrollUp(uint8_t lines, uint8_t attribute, Window window) override;
  void writeCharacterAndAttribute(uint8_t page, uint8_t character, uint8_t attribute,
                                  uint16_t count) override;
  Cell* textPage(uint8_t page) override;

 private:
  static constexpr size_t scrollCapacity = 32;

  void recordScroll(Window window, uint8_t lines);
  Window clipped(Window window) const;
  Cell& cell(int row, int column) { return cells_[row * columns_ + column]; }

  int rows_;
  int columns_;
  std::vector<Cell> cells_;
  CursorPosition cursor_;
  CursorShape shape_;
  bool used_ = false;
  std::array<GridScroll, scrollCapacity> scrolls_{};
  size_t scrollCount_ = 0;
};

}  // namespace padout::platform
