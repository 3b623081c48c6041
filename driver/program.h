// The records that live for the whole run, and the run itself.
#pragma once

#include <algorithm>
#include <cstdint>

#include "console/console.h"
#include "driver/error_trap.h"
#include "driver/run_settings.h"
#include "errors/key_watcher.h"
#include "errors/machine_state.h"
#include "fillfile/critical_error_handler.h"
#include "fillfile/fill_file.h"
#include "platform/machine.h"

namespace padout {

class Program {
 public:
  explicit Program(platform::Machine& machine);

  // The whole run, from the start-up checks to the end; the exit status.
  int run();

  // Before each step of the flow: one load unless the machine wants
  // attention.
  void breakCheck() {
    if (machine.attentionPending()) attendBreakCheck();
  }

  // Where the progress line stands, and what follows its count.
  static constexpr int progressRow = 5;
  static constexpr int progressColumn = 5;
  static constexpr std::string_view countedText = " bytes";
  static constexpr std::string_view fillText = "bytes";

  // One step of each loop: the break check, the progress line (the cursor
  // placed, the count, the zone for the unlimited fill, the text, the line
  // end), and one character handed to the fill file.
  void countedStep(int32_t step, bool quiet, std::string_view fillChar) {
    breakCheck();
    if (!quiet) console.progressLine(progressRow, progressColumn, step, false, countedText);
    fillFile.write(fillChar);
  }
  void fillStep(int32_t& fillCount, bool quiet, std::string_view fillChar) {
    breakCheck();
    fillCount = addWithOverflowTest(machine, fillCount, 1);
    if (!quiet) console.progressLine(progressRow, progressColumn, fillCount, true, fillText);
    fillFile.write(fillChar);
  }

  // The steps after `count` that change nothing but the count's digits and
  // the buffer's fill, up to `limit`: each runs its own break check, and the
  // screen and the buffer are brought up to where the last of them leaves
  // them before anything else can look. Answers the count reached.
  int32_t runOfSteps(int32_t count, int32_t limit, bool quiet, std::string_view fillChar,
                     bool zone) {
    int32_t ahead = std::min<int32_t>(fillFile.roomInBuffer(), limit - count);
    if (fillChar.size() != 1 || ahead <= 0) return count;
    if (!quiet) {
      std::string_view text = zone ? fillText : countedText;
      ahead = std::min(ahead,
                       console.linesAhead(progressRow, progressColumn, count + 1, zone, text));
    }
    int32_t done = 0;
    while (done < ahead && !machine.attentionPending()) ++done;
    if (done == 0) return count;
    if (!quiet) console.advanceLines(done);
    fillFile.writeRun(fillChar.front(), static_cast<uint16_t>(done));
    return count + done;
  }

  platform::Machine& machine;
  platform::DosVersion dosVersion;
  RunSettings settings;
  ErrorTrap trap;
  Console console;
  FillFile fillFile;
  CriticalErrorHandler criticalErrorHandler;
  KeyWatcher keyWatcher;
  MachineState machineState;
  // Set once the mode is chosen: the fill has no count of its own.
  bool unlimitedFill = false;
  // A termination signal ends the run as a break does, without the prompt.
  bool skipKeyPrompt = false;
  // Where the unlimited fill's counter starts; only tests move it.
  int32_t fillCountStart = 0;

 private:
  void attendBreakCheck();
  void takeKeyRequests();
  [[noreturn]] void endByBreak(int exitStatus);
  [[noreturn]] void driverFlow();
  [[noreturn]] void dispatch(const RunError& error);
  [[noreturn]] void countedFill();
  [[noreturn]] void unlimitedFillLoop();
};

// The error trap's handler: the one place a run-time error ends the run.
[[noreturn]] void handleError(Program& program);

}  // namespace padout
