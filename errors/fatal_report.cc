/*
 * Writes the report straight to the console, then hands the exit status to the ending, which
 * doesn't return.
 */
#include "errors/fatal_report.h"

#include <cstdio>

#include "common/exit_status.h"
#include "errors/error_texts.h"

namespace padout {

namespace {

std::string hex4(uint16_t value) {
  // Four hex digits and the terminating zero: a uint16_t never needs more.
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

}  // namespace

void fatalReport(Console& console, uint16_t code, const FailurePoint& point,
                 ProgramEnding& ending) {
  console.directLineEnd();
  console.writeDirect(errorText(code));
  if (isErrorNumber(code)) {
    console.writeDirect(" in ");
    console.writeDirect("line ");
    console.writeDirect("No line number in ");
    console.writeDirect("module ");
    console.writeDirect("PADOUT  ");
    console.writeDirect(" at address ");
    console.writeDirect(hex4(point.segment) + ":" + hex4(point.offset));
  }
  console.directLineEnd();
  // Error 61 ends with status 61, whereas 0x0101 lies above 255 and gets the shared fatal status.
  ending.endAfterReport(isErrorNumber(code) ? code : exitStatus::fatalCondition);
}

}  // namespace padout
