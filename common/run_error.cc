#include "common/run_error.h"

#include <string_view>

namespace padout {

FailurePoint failurePointOf(const char* fileName, unsigned line) {
  // Stable for a given build, and enough to find the raising statement.
  std::string_view file = fileName;
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  uint16_t hash = 0;
  for (unsigned char c : file) hash = static_cast<uint16_t>(hash * 31 + c);
  return {hash, static_cast<uint16_t>(line)};
}

void raiseError(uint16_t code, const char* file, unsigned line) {
  throw RunError{code, failurePointOf(file, line)};
}

void raiseInsideSystemCall(uint16_t code, const char* file, unsigned line) {
  throw RunError{code, failurePointOf(file, line), true};
}

}  // namespace padout
