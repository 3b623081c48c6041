// The tests' way into a program's records: start values a whole run begins
// with, the fill file it writes, and its steps and option reading on their own.
#pragma once

#include <cstdint>
#include <string_view>

#include "cmdline/read_options.h"
#include "driver/program.h"

namespace padout {

struct ProgramProbe {
  static RunSettings& settings(Program& program) { return program.settings_; }
  static Console& console(Program& program) { return program.console_; }
  static FillFile& fillFile(Program& program) { return program.fillFile_; }
  // Where the unlimited fill's count stands before its first step.
  static int32_t& fillCount(Program& program) { return program.fillCount_; }

  // The option reading alone, with the program's own console, break check
  // and end.
  static void readOptions(Program& program) {
    padout::readOptions(program.machine_.dos(), program.settings_, program.console_,
                        program.breakCheck_, program, program.machine_.hostFamily());
  }

  // One step of the unlimited fill and the steps that run together after
  // it, up to `limit`.
  static int32_t fillSteps(Program& program, int32_t count, bool quiet, std::string_view fillChar,
                           int32_t limit = INT32_MAX) {
    program.fillLoop_.fillSteps(count, limit, quiet, fillChar);
    return count;
  }
};

}  // namespace padout
