// The report of an error that the trap cannot hand to its handler.
#pragma once

#include <cstdint>

#include "common/program_end.h"
#include "common/run_error.h"
#include "console/console.h"

namespace padout {

// Reports the pending code where the cursor stands, then ends the program
// with the key prompt.
[[noreturn]] void fatalReport(Console& console, uint16_t code, const FailurePoint& point,
                              ProgramEnding& ending);

}  // namespace padout
