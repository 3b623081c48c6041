// The break check that runs before each step of the program's flow: what
// the key watcher noted since the last check, and the break itself.
#pragma once

#include "common/program_end.h"
#include "console/console.h"
#include "interrupts/key_watcher.h"
#include "platform/machine.h"

namespace padout {

class BreakCheck {
 public:
  BreakCheck(platform::Machine& machine, KeyWatcher& keyWatcher, Console& console,
             ProgramEnding& ending)
      : machine_(machine), keyWatcher_(keyWatcher), console_(console), ending_(ending) {}

  // One load unless the machine wants attention.
  void operator()() {
    if (machine_.attentionPending()) attend();
  }

 private:
  void attend();
  void takeKeyRequests();
  [[noreturn]] void endByBreak(int exitStatus, bool bySignal);

  platform::Machine& machine_;
  KeyWatcher& keyWatcher_;
  Console& console_;
  ProgramEnding& ending_;
};

}  // namespace padout
