/*
 * Applies one character to text page 0: the cursor is read from the video, moved as the character
 * asks and written back, so nothing is kept between calls. A bell changes neither page nor cursor
 * and is only reported to the caller.
 */
#include "platform/shared/bios_teletype.h"

namespace padout::platform {

namespace {

void lineFeed(HostVideo& video, CursorPosition& cursor) {
  if (cursor.row + 1 < video.rows()) {
    ++cursor.row;
    return;
  }
  video.scrollUp(
      1, normalAttribute,
      {0, 0, static_cast<uint8_t>(video.rows() - 1), static_cast<uint8_t>(video.columns() - 1)});
}

}  // namespace

TeletypeEffect teletype(HostVideo& video, char character) {
  CursorPosition cursor = video.readCursor(0).position;
  switch (character) {
    case '\a':
      return TeletypeEffect::bell;
    case '\r':
      cursor.column = 0;
      break;
    case '\n':
      lineFeed(video, cursor);
      break;
    case '\b':
      if (cursor.column > 0) --cursor.column;
      break;
    default:
      // A cursor outside the grid would index past the page, so the character is dropped.
      if (cursor.row >= video.rows() || cursor.column >= video.columns()) {
        return TeletypeEffect::written;
      }
      video.textPage(0)[cursor.row * video.columns() + cursor.column] = {
          static_cast<uint8_t>(character), normalAttribute};
      // With 80 columns, a character in column 79 leaves the cursor at column 0 of the next row.
      if (++cursor.column == video.columns()) {
        cursor.column = 0;
        lineFeed(video, cursor);
      }
      break;
  }
  video.setCursorPosition(0, cursor);
  return TeletypeEffect::written;
}

}  // namespace padout::platform
