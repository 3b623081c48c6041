// Ending the program unwinds to the very top, so that `main` (or a test)
// only collects the exit status.
#pragma once

namespace padout {

struct ProgramEnd {
  int status = 0;
};

}  // namespace padout
