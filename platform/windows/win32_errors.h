// Windows error codes sorted into the classes the program tells apart.
// Windows keeps DOS's numbers: 2 to 5 and 32 mean what they meant, and 19
// to 31 are the critical-error codes 0 to 0Ch plus 19.
#pragma once

#include <cstdint>

#include "platform/shared/error_classes.h"

namespace padout::platform::windows {

// Anything the table does not know is access denied, the refusal the
// program treats most generally.
ErrorClass classOfError(uint32_t windowsError);

}  // namespace padout::platform::windows
