#include "driver/run_error.h"

#include <string_view>

namespace padout {

FailurePoint failurePointOf(const std::source_location& where) {
  // The file name stands in for a code segment, the line for an offset:
  // stable for a given build, and enough to find the raising statement.
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  uint16_t hash = 0;
  for (unsigned char c : file) hash = static_cast<uint16_t>(hash * 31 + c);
  return {hash, static_cast<uint16_t>(where.line())};
}

void raiseError(uint16_t code, std::source_location where) {
  throw RunError{code, failurePointOf(where)};
}

}  // namespace padout
