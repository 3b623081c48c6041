#include "driver/program.h"

#include <optional>

#include "cmdline/read_options.h"
#include "driver/end_program.h"
#include "driver/program_end.h"
#include "errors/fatal_report.h"
#include "errors/startup_checks.h"

namespace padout {

namespace {

bool isDos3OrLater(platform::Machine& machine) {
  return machine.dos().version().major >= 3;
}

}  // namespace

Program::Program(platform::Machine& machine)
    : machine(machine),
      dosVersion(machine.dos().version()),
      console(machine),
      fillFile(machine.dos(), dosVersion.major >= 3),
      criticalErrorHandler(machine.dos(), fillFile, dosVersion.major >= 3),
      keyWatcher(isDos3OrLater(machine) && machine.keyboard().networkInstalled()) {}

int Program::run() {
  try {
    checkStartUp(*this);
    machineState.takeOver(machine, criticalErrorHandler, keyWatcher);
    std::optional<RunError> raised;
    for (;;) {
      try {
        if (raised) dispatch(*raised);
        driverFlow();
      } catch (const RunError& error) {
        trap.pendingCode = error.code;
        trap.failurePoint = error.point;
        raised = error;
      }
    }
  } catch (const ProgramEnd& end) {
    return end.status;
  }
}

void Program::dispatch(const RunError& error) {
  if (!trap.takes(error.code)) fatalReport(*this);
  trap.handling = true;
  trap.handler(*this);
  // The handler always ends the program; this line is never reached.
  fatalReport(*this);
}

void Program::driverFlow() {
  settings.fillChar = "0";
  trap.arm(&handleError);
  breakCheck();
  readOptions(*this);
  unlimitedFill = settings.isUnlimited();
  if (unlimitedFill) unlimitedFillLoop();
  countedFill();
}

void Program::countedFill() {
  const bool quiet = settings.isQuiet();
  const int32_t byteCount = settings.byteCount;
  const std::string_view fillChar = settings.fillChar;
  breakCheck();
  fillFile.open(fillPath(settings.driveLetter));
  breakCheck();
  if (!quiet) console.clearScreen();
  for (int32_t step = 1; step <= byteCount; ++step) {
    countedStep(step, quiet, fillChar);
    step = runOfSteps(step, byteCount, quiet, fillChar, false);
    // The count never passes byteCount, 2,147,483,647 included.
    if (step == byteCount) break;
  }
  breakCheck();
  fillFile.closeAll();
  breakCheck();
  endProgram(*this, 0);
}

void Program::unlimitedFillLoop() {
  const bool quiet = settings.isQuiet();
  const std::string_view fillChar = settings.fillChar;
  breakCheck();
  if (!quiet) console.clearScreen();
  breakCheck();
  fillFile.open(fillPath(settings.driveLetter));
  int32_t fillCount = fillCountStart;
  for (;;) {
    fillStep(fillCount, quiet, fillChar);
    fillCount = runOfSteps(fillCount, INT32_MAX, quiet, fillChar, true);
  }
}

}  // namespace padout
