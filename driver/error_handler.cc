#include "driver/end_program.h"
#include "driver/exit_status.h"
#include "driver/program.h"
#include "errors/error_numbers.h"

namespace padout {

namespace {

using errorNumber::accessError;
using errorNumber::diskFull;
using errorNumber::diskMediaError;
using errorNumber::diskNotReady;
using errorNumber::pathNotFound;

[[noreturn]] void endWithMessage(Program& program, std::string_view message, int beeps,
                                 bool closeFirst) {
  Console& console = program.console;
  uint16_t number = program.trap.pendingCode;
  if (closeFirst) {
    program.breakCheck();
    program.fillFile.closeAll();
  }
  for (int beep = 0; beep < beeps; ++beep) {
    program.breakCheck();
    console.beep();
  }
  program.breakCheck();
  console.writeText(message);
  program.breakCheck();
  console.endLine();
  program.breakCheck();
  endProgram(program, number);
}

}  // namespace

void handleError(Program& program) {
  program.breakCheck();
  program.console.placeCursor(20, 1);
  program.breakCheck();
  uint16_t number = program.trap.pendingCode;
  if (number == diskFull || program.settings.isQuiet()) {
    program.fillFile.closeAll();
    program.breakCheck();
    bool didWhatWasAsked = number == diskFull && program.unlimitedFill;
    endProgram(program, didWhatWasAsked ? exitStatus::success : number);
  }
  switch (number) {
    case diskNotReady:
      endWithMessage(program, "Drive not Ready", 1, true);
    case diskMediaError:
      endWithMessage(program, "Media error", 1, true);
    case accessError:
    case pathNotFound:
      endWithMessage(program, "Invalid Drive", 1, true);
    default:
      endWithMessage(program, "An error has occurred", 2, false);
  }
}

}  // namespace padout
