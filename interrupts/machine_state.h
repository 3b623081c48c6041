// What the program changes in the machine while it runs, kept so that every
// end puts it back as it was.
#pragma once

#include "platform/machine.h"

namespace padout {

// Turns the processor's divide-error and overflow interrupts into error
// numbers 11 and 6.
class ArithmeticTrap : public platform::ArithmeticHandler {
 public:
  [[noreturn]] void onArithmeticFault(uint8_t vector) override;
};

class MachineState {
 public:
  // Installs the program's handlers and switches DOS's break checking off,
  // saving what was there.
  void takeOver(platform::Machine& machine, platform::CriticalErrorHandler& critical,
                platform::KeyboardHandler& keyWatcher);
  // Puts back what `takeOver` saved; does nothing when nothing was taken.
  void putBack(platform::Machine& machine);

 private:
  bool taken_ = false;
  bool breakChecking_ = false;
  platform::CriticalErrorHandler* critical_ = nullptr;
  platform::KeyboardHandler* keyboard_ = nullptr;
  platform::ArithmeticHandler* divideError_ = nullptr;
  platform::ArithmeticHandler* overflow_ = nullptr;
  ArithmeticTrap arithmeticTrap_;
};

[[noreturn]] void enterOverflowTrap(platform::Machine& machine);

// The program's 32-bit additions: an overflow enters the overflow interrupt,
// as the processor's overflow test would.
inline int32_t addWithOverflowTest(platform::Machine& machine, int32_t value, int32_t increment) {
  int32_t sum;
  if (__builtin_add_overflow(value, increment, &sum)) enterOverflowTrap(machine);
  return sum;
}

}  // namespace padout
