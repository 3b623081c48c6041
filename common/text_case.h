// Case mapping and trimming as the program knows them: only a-z are
// raised, only the space character is trimmed (never a tab).
#pragma once

#include <string_view>

#include "platform/case_mapping.h"

namespace padout {

using platform::raisedLetter;
using platform::raisedLetters;

inline std::string_view trimmedOfSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace padout
