#include "errors/fatal_report.h"

#include <cstdio>

#include "driver/end_program.h"
#include "driver/exit_status.h"
#include "driver/program.h"
#include "errors/error_texts.h"

namespace padout {

namespace {

std::string hex4(uint16_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

}  // namespace

void fatalReport(Program& program) {
  Console& console = program.console;
  uint16_t code = program.trap.pendingCode;
  console.directLineEnd();
  console.writeDirect(errorText(code));
  if (isErrorNumber(code)) {
    const FailurePoint& point = program.trap.failurePoint;
    console.writeDirect(" in ");
    console.writeDirect("line ");
    console.writeDirect("No line number in ");
    console.writeDirect("module ");
    console.writeDirect("PADOUT  ");
    console.writeDirect(" at address ");
    console.writeDirect(hex4(point.segment) + ":" + hex4(point.offset));
  }
  console.directLineEnd();
  endAfterReport(program, isErrorNumber(code) ? code : exitStatus::fatalCondition);
}

}  // namespace padout
