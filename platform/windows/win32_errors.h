// Windows error codes as the DOS answers the program tells apart. Windows
// keeps DOS's numbers: 2 to 5 and 32 mean what they meant, and 19 to 31 are
// the critical-error codes 0 to 0Ch plus 19.
#pragma once

#include <cstdint>

namespace padout::platform::windows {

enum class ErrorClass : uint8_t {
  fileNotFound,  // path not found when creating
  pathNotFound,
  tooManyOpenFiles,
  accessDenied,
  invalidHandle,
  sharingViolation,
  lockViolation,
  diskFull,  // a short count on a write, no room for the entry on a create
  critical,
};

struct ErrorAnswer {
  ErrorClass kind = ErrorClass::accessDenied;
  uint8_t criticalCode = 0;  // for ErrorClass::critical
  bool operator==(const ErrorAnswer&) const = default;
};

// Anything the table does not know is access denied, the refusal the
// program treats most generally.
ErrorAnswer answerOf(uint32_t windowsError);

}  // namespace padout::platform::windows
