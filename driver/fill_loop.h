// The two write loops: the steps of a counted and of an unlimited fill,
// and the runs of steps they take together where nothing can tell them
// apart from one step at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "fillfile/fill_file.h"
#include "interrupts/break_check.h"
#include "platform/machine.h"

namespace padout {

class FillLoop {
 public:
  FillLoop(platform::Machine& machine, Console& console, FillFile& fillFile, BreakCheck& breakCheck)
      : machine_(machine), console_(console), fillFile_(fillFile), breakCheck_(breakCheck) {}

  // Steps 1 to `byteCount`; none when it is below 1.
  void countedSteps(int32_t byteCount, bool quiet, std::string_view fillChar);
  // The steps after `fillCount`, without end; the count stands at the step
  // in progress when an error ends them.
  [[noreturn]] void unlimitedSteps(int32_t& fillCount, bool quiet, std::string_view fillChar);
  // One step of the unlimited fill after `fillCount` and the steps that run
  // together after it, up to `limit`.
  void fillSteps(int32_t& fillCount, int32_t limit, bool quiet, std::string_view fillChar);

 private:
  // Where the progress line stands, and what follows its count.
  static constexpr int progressRow = 5;
  static constexpr int progressColumn = 5;
  static constexpr std::string_view countedText = " bytes";
  static constexpr std::string_view fillText = "bytes";

  // One step of each loop: the break check, the progress line (the cursor
  // placed, the count, the zone for the unlimited fill, the text, the line
  // end), and one character handed to the fill file.
  void countedStep(int32_t step, bool quiet, std::string_view fillChar);
  void fillStep(int32_t& fillCount, bool quiet, std::string_view fillChar);

  // The steps after `count` that change nothing but the count's digits, up
  // to `limit`, taken together a block at a time while no break check wants
  // attention. Each block write comes at the step that makes it in the
  // step-by-step loop, with the buffer as that step leaves it; when it
  // fails, the screen is brought to that step before the error goes on, so
  // nothing can tell the steps apart from the loop's. Answers the count
  // reached.
  int32_t runOfSteps(int32_t count, int32_t limit, bool quiet, std::string_view fillChar,
                     bool zone);
  // The step of a run whose character meets a full buffer.
  void writeBlockInRun(char character, bool quiet);

  platform::Machine& machine_;
  Console& console_;
  FillFile& fillFile_;
  BreakCheck& breakCheck_;
};

}  // namespace padout
