/*
 * Ends the run after a trapped error, with the message, beeps and exit status that the pending
 * error number calls for. handleError places the cursor and picks the case; endWithMessage does
 * the output and leaves through endProgram. Break checks run between the steps of both.
 */
#include "common/error_numbers.h"
#include "common/exit_status.h"
#include "driver/program.h"

namespace padout {

using errorNumber::accessError;
using errorNumber::diskFull;
using errorNumber::diskMediaError;
using errorNumber::diskNotReady;
using errorNumber::pathNotFound;

void Program::endWithMessage(std::string_view message, int beeps, bool closeFirst) {
  uint16_t number = trap_.pendingCode;
  if (closeFirst) {
    breakCheck_();
    fillFile_.closeAll();
  }
  for (int beep = 0; beep < beeps; ++beep) {
    breakCheck_();
    console_.beep();
  }
  breakCheck_();
  console_.writeText(message);
  breakCheck_();
  console_.endLine();
  breakCheck_();
  endProgram(number);
}

void Program::handleError(Program& program) {
  program.breakCheck_();
  program.console_.placeCursor(20, 1);
  program.breakCheck_();
  uint16_t number = program.trap_.pendingCode;
  if (number == diskFull || program.settings_.isQuiet()) {
    program.fillFile_.closeAll();
    program.breakCheck_();
    // A full disk is the expected end of an unlimited fill, so that exits with success; a counted
    // fill keeps the number.
    bool didWhatWasAsked = number == diskFull && program.unlimitedFill_;
    program.endProgram(didWhatWasAsked ? exitStatus::success : number);
  }
  // No case needs a break: endWithMessage ends the program.
  switch (number) {
    case diskNotReady:
      program.endWithMessage("Drive not Ready", 1, true);
    case diskMediaError:
      program.endWithMessage("Media error", 1, true);
    case accessError:
    case pathNotFound:
      program.endWithMessage("Invalid Drive", 1, true);
    default:
      // The file is not closed before this message; takeEndSteps closes it.
      program.endWithMessage("An error has occurred", 2, false);
  }
}

}  // namespace padout
