// The one way a step of the program fails.
#pragma once

#include <cstdint>
#include <source_location>

namespace padout {

// Where the failing step was called from, as the fatal report prints it.
struct FailurePoint {
  uint16_t segment = 0;
  uint16_t offset = 0;
  bool operator==(const FailurePoint&) const = default;
};

FailurePoint failurePointOf(const std::source_location& where);

// Codes 1 to 255 are error numbers; codes with a high byte are fatal
// conditions that the trap never hands to its handler.
struct RunError {
  uint16_t code = 0;
  FailurePoint point;
};

[[noreturn]] void raiseError(
    uint16_t code, std::source_location where = std::source_location::current());

inline bool isErrorNumber(uint16_t code) { return code >= 1 && code <= 255; }

}  // namespace padout
