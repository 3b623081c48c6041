// Ending the program unwinds to the very top, so that `main` (or a test)
// only collects the exit status.
#pragma once

#include <cstdint>
#include <optional>

namespace padout {

struct ProgramEnd {
  int status = 0;
};

// The end of the program as the parts that end it see it. The driver takes
// the end's steps (the close, the key prompt, the cursor, the machine put
// back); then the process ends. None of these returns.
class ProgramEnding {
 public:
  enum class After : uint8_t { normalEnd, fatalReport, breakKey, terminationSignal };

  // The normal end: nothing is pending, so no key prompt.
  [[noreturn]] void endProgram(int exitStatus) { end(After::normalEnd, exitStatus); }
  // After a fatal report: its code stays pending, so the key prompt follows.
  [[noreturn]] void endAfterReport(int exitStatus) { end(After::fatalReport, exitStatus); }
  // After a break: the break is pending, and the key prompt follows unless a
  // termination signal asked for the break.
  [[noreturn]] void endAfterBreak(int exitStatus, bool bySignal) {
    end(bySignal ? After::terminationSignal : After::breakKey, exitStatus);
  }

 protected:
  ~ProgramEnding() = default;
  virtual void takeEndSteps(After after) = 0;

 private:
  [[noreturn]] void end(After after, int exitStatus) {
    // The caller asked for this end: a clean-up that fails after it is
    // reported, and the run still ends as the break or the signal asked.
    if (after == After::breakKey || after == After::terminationSignal) {
      if (!askedStatus_) askedStatus_ = exitStatus;
    }
    takeEndSteps(after);
    throw ProgramEnd{askedStatus_.value_or(exitStatus)};
  }

  std::optional<int> askedStatus_;
};

}  // namespace padout
