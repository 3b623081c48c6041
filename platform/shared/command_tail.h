// The command tail a host hands the program: its arguments joined by single
// spaces, cut to the 127 characters the program segment prefix holds, ended
// by a carriage return.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace padout::platform {

inline std::string commandTailOf(const std::vector<std::string>& arguments) {
  constexpr size_t longestCommandTail = 127;
  std::string tail;
  for (size_t index = 0; index < arguments.size(); ++index) {
    if (index > 0) tail += ' ';
    tail += arguments[index];
  }
  if (tail.size() > longestCommandTail) tail.resize(longestCommandTail);
  return tail + '\r';
}

}  // namespace padout::platform
