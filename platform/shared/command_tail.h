// The command tail a host hands the program, made of the arguments the
// host's shell has already split.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace padout::platform {

// The arguments joined by single spaces, cut to the 127 characters a
// program segment prefix holds, ended by a carriage return.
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
