// The one way a step of the program fails.
#pragma once

#include <cstdint>

namespace padout {

// Where the failing step was called from, as the fatal report prints it.
struct FailurePoint {
  uint16_t segment = 0;
  uint16_t offset = 0;
  bool operator==(const FailurePoint&) const = default;
};

// The file name stands in for a code segment, the line for an offset.
FailurePoint failurePointOf(const char* file, unsigned line);

// Codes 1 to 255 are error numbers; codes with a high byte are fatal
// conditions that the trap never hands to its handler.
struct RunError {
  uint16_t code = 0;
  FailurePoint point;
};

// The raising statement is taken from the call, as a return address would be.
[[noreturn]] void raiseError(uint16_t code, const char* file = __builtin_FILE(),
                             unsigned line = __builtin_LINE());

inline bool isErrorNumber(uint16_t code) { return code >= 1 && code <= 255; }

}  // namespace padout
