#include "errors/key_prompt.h"

#include "driver/program.h"

namespace padout {

namespace {
constexpr uint32_t promptPauseTurns = 200 * 1000;
}

void showKeyPrompt(Program& program) {
  Console& console = program.console;
  bool redirected = console.inputRedirected() || console.outputRedirected();
  if (program.trap.pendingCode == 0 || redirected || program.skipKeyPrompt) return;
  console.directLineEnd();
  console.writeDirect("Hit any key to return to system");
  program.machine.idle(promptPauseTurns);
  program.machine.keyboard().discardTypeAhead();
  program.machine.keyboard().waitForKey();
  console.directLineEnd();
}

}  // namespace padout
