// Reads the command line into the settings of the run.
#pragma once

#include "common/program_end.h"
#include "common/run_settings.h"
#include "console/console.h"
#include "interrupts/break_check.h"
#include "platform/dos.h"
#include "platform/host_family.h"

namespace padout {

// Fills the settings from the command line. Does not return on "/?" (the
// help screen ends the program) nor on a bad line, which raises error 9 (an
// eleventh "/") or the errors of the count reading. The help screen names
// the host's documents.
void readOptions(platform::Dos& dos, RunSettings& settings, Console& console,
                 BreakCheck& breakCheck, ProgramEnding& ending, platform::HostFamily host);

}  // namespace padout
