/*
 * Copies the DOS command tail in one pass; the length limit counts what is kept, so leading spaces
 * use none of it.
 */
#include "cmdline/command_line.h"

#include <cstddef>

#include "common/text_case.h"

namespace padout {

namespace {

constexpr size_t longestCommandLine = 127;

}  // namespace

std::string commandLineText(platform::Dos& dos) {
  const std::string tail = dos.commandTail();
  size_t from = tail.find_first_not_of(' ');
  // A tail of spaces alone yields an empty text.
  if (from == std::string::npos) from = tail.size();
  std::string text;
  for (size_t at = from; at < tail.size() && text.size() < longestCommandLine; ++at) {
    const char character = tail[at];
    if (character == '\r' || character == '\0') break;
    text += raisedLetter(character);
  }
  return text;
}

}  // namespace padout
