// What a DOS path's parts are, alike on every host.
#pragma once

#include <optional>
#include <string_view>

namespace padout::platform {

// 0 is A; a drive character that is not a letter names no drive.
inline std::optional<int> driveOfLetter(char letter) {
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  return std::nullopt;
}

// A name directly in a drive's root: the hosts serve no other, and no name
// that a host would read as more than a name (a stream after ':').
inline bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

}  // namespace padout::platform
