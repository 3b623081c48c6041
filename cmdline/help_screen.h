// The page that "/?" shows.
#pragma once

#include "common/program_end.h"
#include "console/console.h"
#include "interrupts/break_check.h"
#include "platform/host_family.h"

namespace padout {

// Clears the screen, writes the page, whose last notice line names the
// host's own documents, and ends the program with status 0. The quiet
// setting does not apply to it.
[[noreturn]] void showHelp(Console& console, BreakCheck& breakCheck, ProgramEnding& ending,
                           platform::HostFamily host);

}  // namespace padout
