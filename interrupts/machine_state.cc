/*
 * Swaps the program's interrupt handlers and break setting in with takeOver and back out with
 * putBack, and turns arithmetic faults into run errors. Checked additions reach the same trap
 * through enterOverflowTrap, which looks up the installed handler in the vectors.
 */
#include "interrupts/machine_state.h"

#include "common/error_numbers.h"
#include "common/run_error.h"

namespace padout {

void ArithmeticTrap::onArithmeticFault(uint8_t vector) {
  raiseError(vector == platform::vector::divideError ? errorNumber::divisionByZero
                                                     : errorNumber::overflow);
}

void MachineState::takeOver(platform::Machine& machine, platform::CriticalErrorHandler& critical,
                            platform::KeyboardHandler& keyWatcher) {
  platform::Vectors& vectors = machine.vectors();
  // The old handlers are read before the sets below, or putBack would restore the program's own.
  divideError_ = vectors.arithmeticHandler(platform::vector::divideError);
  overflow_ = vectors.arithmeticHandler(platform::vector::overflow);
  critical_ = vectors.criticalErrorHandler();
  keyboard_ = vectors.keyboardHandler();
  // The vectors get the address of a member, so this object must stay in place until putBack.
  vectors.setArithmeticHandler(platform::vector::divideError, &arithmeticTrap_);
  vectors.setArithmeticHandler(platform::vector::overflow, &arithmeticTrap_);
  vectors.setCriticalErrorHandler(&critical);
  vectors.setKeyboardHandler(&keyWatcher);
  breakChecking_ = machine.dos().breakChecking();
  machine.dos().setBreakChecking(false);
  taken_ = true;
}

void MachineState::putBack(platform::Machine& machine) {
  if (!taken_) return;
  // Cleared first, so a second call cannot overwrite handlers installed since.
  taken_ = false;
  platform::Vectors& vectors = machine.vectors();
  machine.dos().setBreakChecking(breakChecking_);
  vectors.setArithmeticHandler(platform::vector::divideError, divideError_);
  vectors.setArithmeticHandler(platform::vector::overflow, overflow_);
  vectors.setCriticalErrorHandler(critical_);
  vectors.setKeyboardHandler(keyboard_);
}

void enterOverflowTrap(platform::Machine& machine) {
  platform::ArithmeticHandler* handler =
      machine.vectors().arithmeticHandler(platform::vector::overflow);
  if (handler != nullptr) handler->onArithmeticFault(platform::vector::overflow);
  // Reached when no handler is installed or the handler returns; the caller has no valid sum to go
  // on with.
  raiseError(errorNumber::overflow);
}

}  // namespace padout
