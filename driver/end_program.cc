#include "driver/end_program.h"

#include "driver/program.h"
#include "driver/program_end.h"
#include "errors/key_prompt.h"

namespace padout {

void endProgram(Program& program, int exitStatus) {
  program.trap.pendingCode = 0;
  endAfterReport(program, exitStatus);
}

void endAfterReport(Program& program, int exitStatus) {
  program.trap.handling = true;
  program.fillFile.closeAll();
  showKeyPrompt(program);
  program.console.restoreCursor();
  program.machineState.putBack(program.machine);
  throw ProgramEnd{exitStatus};
}

}  // namespace padout
