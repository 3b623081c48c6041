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
  // Raised inside a system call, by a handler the system entered: the
  // step that made the call is the failure point, not the handler.
  bool insideSystemCall = false;
};

// The raising statement is taken from the call, as a return address would be.
[[noreturn]] void raiseError(uint16_t code, const char* file = __builtin_FILE(),
                             unsigned line = __builtin_LINE());

// For a handler the system enters inside a call: the failure point is the
// call's, once systemCall has named it.
[[noreturn]] void raiseInsideSystemCall(uint16_t code, const char* file = __builtin_FILE(),
                                        unsigned line = __builtin_LINE());

// Makes one system call of a step; an error raised inside it takes this
// statement as its failure point.
template <typename Call>
decltype(auto) systemCall(Call&& call, const char* file = __builtin_FILE(),
                          unsigned line = __builtin_LINE()) {
  try {
    return call();
  } catch (RunError& error) {
    if (error.insideSystemCall) {
      error.point = failurePointOf(file, line);
      error.insideSystemCall = false;
    }
    throw;
  }
}

inline bool isErrorNumber(uint16_t code) { return code >= 1 && code <= 255; }

}  // namespace padout
