// The run on a host's machine, which is put back as found at its end,
// whatever escapes the program.
#pragma once

#include "driver/program.h"

namespace padout {

template <typename HostMachine>
int wholeRun(HostMachine& machine) {
  int status = 0;
  try {
    status = Program(machine).run();
  } catch (...) {
    machine.shutdown();
    throw;
  }
  machine.shutdown();
  return status;
}

}  // namespace padout
