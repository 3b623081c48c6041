// The records that live for the whole run, and the run itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/program_end.h"
#include "common/run_error.h"
#include "common/run_settings.h"
#include "console/console.h"
#include "driver/error_trap.h"
#include "errors/break_check.h"
#include "errors/key_watcher.h"
#include "errors/machine_state.h"
#include "fillfile/critical_error_handler.h"
#include "fillfile/fill_file.h"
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

  // Where the progress line stands, and what follows its count.
  static constexpr int progressRow = 5;
  static constexpr int progressColumn = 5;
  static constexpr std::string_view countedText = " bytes";
  static constexpr std::string_view fillText = "bytes";

  // One step of each loop: the break check, the progress line (the cursor
  // placed, the count, the zone for the unlimited fill, the text, the line
  // end), and one character handed to the fill file.
  void countedStep(int32_t step, bool quiet, std::string_view fillChar) {
    breakCheck_();
    if (!quiet) console_.progressLine(progressRow, progressColumn, step, false, countedText);
    fillFile_.write(fillChar);
  }
  void fillStep(int32_t& fillCount, bool quiet, std::string_view fillChar) {
    breakCheck_();
    fillCount = addWithOverflowTest(machine_, fillCount, 1);
    if (!quiet) console_.progressLine(progressRow, progressColumn, fillCount, true, fillText);
    fillFile_.write(fillChar);
  }

  // The steps after `count` that change nothing but the count's digits, up
  // to `limit`, taken together a block at a time while no break check wants
  // attention. Each block write comes at the step that makes it in the
  // step-by-step loop, with the buffer as that step leaves it; when it
  // fails, the screen is brought to that step before the error goes on, so
  // nothing can tell the steps apart from the loop's. Answers the count
  // reached.
  int32_t runOfSteps(int32_t count, int32_t limit, bool quiet, std::string_view fillChar,
                     bool zone) {
    int32_t ahead = limit - count;
    if (fillChar.size() != 1 || ahead <= 0) return count;
    if (!quiet) {
      std::string_view text = zone ? fillText : countedText;
      ahead = std::min(ahead,
                       console_.linesAhead(progressRow, progressColumn, count + 1, zone, text));
    }
    const char character = fillChar.front();
    int32_t done = 0;
    while (done < ahead && !machine_.attentionPending()) {
      int32_t steps = std::min<int32_t>(fillFile_.roomInBuffer(), ahead - done);
      if (steps == 0) {
        writeBlockInRun(character, quiet);
        steps = 1;
      } else {
        fillFile_.writeRun(character, static_cast<uint16_t>(steps));
      }
      if (!quiet) console_.advanceLines(steps);
      done += steps;
    }
    if (!quiet && done > 0) console_.finishLines();
    return count + done;
  }
  // The step of a run whose character meets a full buffer.
  void writeBlockInRun(char character, bool quiet) {
    try {
      fillFile_.write(character);
    } catch (const RunError&) {
      if (!quiet) {
        console_.advanceLines(1);
        console_.finishLines();
      }
      throw;
    }
  }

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
  MachineState machineState_;
  // The unlimited fill's running count.
  int32_t fillCount_ = 0;
  // Set once the mode is chosen: the fill has no count of its own.
  bool unlimitedFill_ = false;
  // A termination signal ends the run as a break does, without the prompt.
  bool skipKeyPrompt_ = false;
};

}  // namespace padout
