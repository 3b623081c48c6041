// The records that live for the whole run, and the run itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/program_end.h"
#include "common/run_error.h"
#include "common/run_settings.h"
#include "console/console.h"
#include "driver/error_trap.h"
#include "driver/fill_loop.h"
#include "fillfile/critical_error_handler.h"
#include "fillfile/fill_file.h"
#include "interrupts/break_check.h"
#include "interrupts/key_watcher.h"
#include "interrupts/machine_state.h"
#include "platform/machine.h"

namespace padout {

class Program : private ProgramEnding {
 public:
  explicit Program(platform::Machine& machine);

  // The whole run, from the start-up checks to the end; the exit status.
  int run();

 private:
  // The tests' own view of a run (tests/program_probe.h).
  friend struct ProgramProbe;

  [[noreturn]] void dispatch(const RunError& error);
  [[noreturn]] void driverFlow();
  [[noreturn]] void countedFill();
  [[noreturn]] void unlimitedFillLoop();

  // The error trap's handler: the one place a run-time error ends the run.
  [[noreturn]] static void handleError(Program& program);
  [[noreturn]] void endWithMessage(std::string_view message, int beeps, bool closeFirst);

  // The steps of every end of the program, before the process ends.
  void takeEndSteps(After after) override;

  platform::Machine& machine_;
  const platform::DosVersion dosVersion_;
  RunSettings settings_;
  ErrorTrap trap_;
  Console console_;
  FillFile fillFile_;
  CriticalErrorHandler criticalErrorHandler_;
  KeyWatcher keyWatcher_;
  BreakCheck breakCheck_;
  FillLoop fillLoop_;
  MachineState machineState_;
  // The unlimited fill's running count.
  int32_t fillCount_ = 0;
  // Set once the mode is chosen: the fill has no count of its own.
  bool unlimitedFill_ = false;
  // A termination signal ends the run as a break does, without the prompt.
  bool skipKeyPrompt_ = false;
};

}  // namespace padout
