/*
 * Drives the fill, either up to a byte count or without limit until an exception ends it. Both
 * loops alternate one full step, with its break check, progress line and write, with a run that
 * takes the following steps in bulk. A run stops when the machine wants attention, so that the
 * next full step makes the break check.
 */
#include "driver/fill_loop.h"

#include <algorithm>

#include "common/run_error.h"
#include "interrupts/machine_state.h"

namespace padout {

// The steps are defined first, in this file, so that the loops below take
// them in whole: no call per character.
inline void FillLoop::countedStep(int32_t step, bool quiet, std::string_view fillChar) {
  breakCheck_();
  if (!quiet) console_.progressLine(progressRow, progressColumn, step, false, countedText);
  fillFile_.write(fillChar);
}

inline void FillLoop::fillStep(int32_t& fillCount, bool quiet, std::string_view fillChar) {
  breakCheck_();
  // Counted before the line and the write, so an error in either leaves fillCount at this step.
  fillCount = addWithOverflowTest(machine_, fillCount, 1);
  if (!quiet) console_.progressLine(progressRow, progressColumn, fillCount, true, fillText);
  fillFile_.write(fillChar);
}

inline void FillLoop::writeBlockInRun(char character, bool quiet) {
  try {
    fillFile_.write(character);
  } catch (const RunError&) {
    // A full step draws its line before it writes, but a run advances the lines afterwards, so the
    // failing step's line is still owed.
    if (!quiet) {
      console_.advanceLines(1);
      console_.finishLines();
    }
    throw;
  }
}

inline int32_t FillLoop::runOfSteps(int32_t count, int32_t limit, bool quiet,
                                    std::string_view fillChar, bool zone) {
  int32_t ahead = limit - count;
  if (fillChar.size() != 1 || ahead <= 0) return count;
  if (!quiet) {
    std::string_view text = zone ? fillText : countedText;
    ahead =
        std::min(ahead, console_.linesAhead(progressRow, progressColumn, count + 1, zone, text));
  }
  const char character = fillChar.front();
  int32_t done = 0;
  while (done < ahead && !machine_.attentionPending()) {
    // With room for 300 characters and 1,000 steps ahead, 300 go in at once; the next step finds
    // no room and is taken alone through writeBlockInRun.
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

void FillLoop::countedSteps(int32_t byteCount, bool quiet, std::string_view fillChar) {
  for (int32_t step = 1; step <= byteCount; ++step) {
    countedStep(step, quiet, fillChar);
    // The run answers the last step it did, and the loop's increment moves on to the next.
    step = runOfSteps(step, byteCount, quiet, fillChar, false);
    // The count never passes byteCount, 2,147,483,647 included.
    if (step == byteCount) break;
  }
}

void FillLoop::fillSteps(int32_t& fillCount, int32_t limit, bool quiet, std::string_view fillChar) {
  fillStep(fillCount, quiet, fillChar);
  fillCount = runOfSteps(fillCount, limit, quiet, fillChar, true);
}

void FillLoop::unlimitedSteps(int32_t& fillCount, bool quiet, std::string_view fillChar) {
  // At INT32_MAX a run has no steps left, and the next fillStep meets the overflow test.
  for (;;) fillSteps(fillCount, INT32_MAX, quiet, fillChar);
}

}  // namespace padout
