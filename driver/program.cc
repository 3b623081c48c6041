#include "driver/program.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "cmdline/read_options.h"
#include "errors/fatal_report.h"
#include "errors/startup_checks.h"

namespace padout {

namespace {

// A DOS file holds at most 4 GiB less one byte.
uint32_t expectedCharacters(int32_t byteCount, std::string_view fillChar) {
  uint64_t characters = static_cast<uint64_t>(std::max(byteCount, 0)) * fillChar.size();
  return static_cast<uint32_t>(std::min<uint64_t>(characters, UINT32_MAX));
}

}  // namespace

// Members initialize in the order the class declares them, so dosVersion_ and console_ must stay
// declared ahead of the members built from them.
Program::Program(platform::Machine& machine)
    : machine_(machine),
      dosVersion_(machine.dos().version()),
      console_(machine),
      fillFile_(machine.dos(), dosVersion_.major >= 3),
      criticalErrorHandler_(machine.dos(), fillFile_, dosVersion_.major >= 3),
      keyWatcher_(dosVersion_.major >= 3 && machine.keyboard().networkInstalled()),
      breakCheck_(machine, keyWatcher_, console_, *this),
      fillLoop_(machine, console_, fillFile_, breakCheck_) {}

int Program::run() {
  try {
    checkStartUp(console_, machine_.dos(), dosVersion_);
    machineState_.takeOver(machine_, criticalErrorHandler_, keyWatcher_);
    std::optional<RunError> raised;
    for (;;) {
      try {
        // Dispatching after the catch has ended, but still inside the try, lets an error raised by
        // the handler itself come back as the next one.
        if (raised) dispatch(*raised);
        driverFlow();
      } catch (const RunError& error) {
        trap_.pendingCode = error.code;
        trap_.failurePoint = error.point;
        raised = error;
      }
    }
  } catch (const ProgramEnd& end) {
    return end.status;
  }
}

void Program::dispatch(const RunError& error) {
  if (!trap_.takes(error.code)) fatalReport(console_, trap_.pendingCode, trap_.failurePoint, *this);
  trap_.handling = true;
  trap_.handler(*this);
  // The handler always ends the program; this line is never reached.
  fatalReport(console_, trap_.pendingCode, trap_.failurePoint, *this);
}

void Program::driverFlow() {
  settings_.fillChar = "0";
  trap_.arm(&handleError);
  breakCheck_();
  readOptions(machine_.dos(), settings_, console_, breakCheck_, *this, machine_.hostFamily());
  unlimitedFill_ = settings_.isUnlimited();
  if (unlimitedFill_) unlimitedFillLoop();
  countedFill();
}

void Program::countedFill() {
  const bool quiet = settings_.isQuiet();
  const int32_t byteCount = settings_.byteCount;
  const std::string_view fillChar = settings_.fillChar;
  breakCheck_();
  fillFile_.open(fillPath(settings_.driveLetter));
  fillFile_.expectCharacters(expectedCharacters(byteCount, fillChar));
  breakCheck_();
  if (!quiet) console_.clearScreen();
  fillLoop_.countedSteps(byteCount, quiet, fillChar);
  breakCheck_();
  fillFile_.closeAll();
  breakCheck_();
  endProgram(0);
}

void Program::unlimitedFillLoop() {
  const bool quiet = settings_.isQuiet();
  const std::string_view fillChar = settings_.fillChar;
  breakCheck_();
  if (!quiet) console_.clearScreen();
  breakCheck_();
  fillFile_.open(fillPath(settings_.driveLetter));
  fillLoop_.unlimitedSteps(fillCount_, quiet, fillChar);
}

}  // namespace padout
