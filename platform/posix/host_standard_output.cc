/*
 * Buffers program output for one descriptor, and draws direct console characters into page 0 of
 * the video grid when output is a terminal. Without a terminal those characters join the buffer,
 * which keeps them in order with written text. Buffered bytes leave on flush or when a write needs
 * the room. Destruction does not flush, so the owner makes the last call.
 */
#include "platform/posix/host_standard_output.h"

#include <cstring>

namespace padout::platform::posix {

HostStandardOutput::HostStandardOutput(bool terminal, HostVideo& video,
                                       TerminalDisplay& display, int fd)
    : terminal_(terminal),
      video_(video),
      display_(display),
      writer_(fd),
      buffer_(std::make_unique<char[]>(bufferSize)) {}

void HostStandardOutput::directConsoleOutput(char character) {
  if (terminal_) {
    teletype(character);
  } else {
    write(&character, 1);
  }
}

void HostStandardOutput::teletype(char character) {
  CursorPosition cursor = video_.readCursor(0).position;
  switch (character) {
    case '\a':
      display_.ringBell();
      return;
    case '\r':
      cursor.column = 0;
      break;
    case '\n':
      lineFeed(cursor);
      break;
    case '\b':
      if (cursor.column > 0) --cursor.column;
      break;
    default:
      // A cursor outside the grid would index past the page, so the character is dropped.
      if (cursor.row >= video_.rows() || cursor.column >= video_.columns()) return;
      video_.textPage(0)[cursor.row * video_.columns() + cursor.column] = {
          static_cast<uint8_t>(character), normalAttribute};
      // With 80 columns, a character at column 79 wraps at once to column 0.
      if (++cursor.column == video_.columns()) {
        cursor.column = 0;
        lineFeed(cursor);
      }
      break;
  }
  video_.setCursorPosition(0, cursor);
}

void HostStandardOutput::lineFeed(CursorPosition& cursor) {
  if (cursor.row + 1 < video_.rows()) {
    ++cursor.row;
    return;
  }
  video_.scrollUp(1, normalAttribute,
                  {0, 0, static_cast<uint8_t>(video_.rows() - 1),
                   static_cast<uint8_t>(video_.columns() - 1)});
}

void HostStandardOutput::write(const char* data, size_t count) {
  // A piece this large costs a copy more than the write it would save.
  bool large = count >= bufferSize / 2;
  // With 65,000 bytes held, a 1,000-byte piece passes 65,536, so the older bytes go out first.
  if (large || buffered_ + count > bufferSize) flush();
  if (large) {
    writeOut(data, count);
    return;
  }
  std::memcpy(buffer_.get() + buffered_, data, count);
  buffered_ += count;
}

void HostStandardOutput::flush() {
  writeOut(buffer_.get(), buffered_);
  buffered_ = 0;
}

// DOS ignores a failing write; so does the program.

void HostStandardOutput::writeOut(const char* data, size_t count) { writer_.write(data, count); }

}  // namespace padout::platform::posix
