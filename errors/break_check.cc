// The slow path of the break check: what the key watcher noted since the
// last check, and the break itself.
#include "driver/end_program.h"
#include "driver/exit_status.h"
#include "driver/program.h"
#include "errors/error_texts.h"

namespace padout {

void Program::attendBreakCheck() {
  machine.attend();
  takeKeyRequests();
  if (int signal = machine.terminationSignal(); signal != 0) {
    skipKeyPrompt = true;
    endByBreak(exitStatus::forSignal(signal));
  }
  if (keyWatcher.takeBreakRequest()) endByBreak(exitStatus::breakKey);
}

void Program::takeKeyRequests() {
  if (keyWatcher.takeEchoRequest()) console.togglePrinterEcho();
  if (!keyWatcher.takePauseRequest()) return;
  keyWatcher.beginPause();
  while (keyWatcher.paused() && machine.terminationSignal() == 0) {
    machine.waitForAttention();
    machine.attend();
    if (keyWatcher.takeEchoRequest()) console.togglePrinterEcho();
  }
}

void Program::endByBreak(int exitStatus) {
  machine.keyboard().discardTypeAhead();
  trap.pendingCode = fatalCode::breakKey;
  console.writeDirect("*Break*");
  endAfterReport(*this, exitStatus);
}

}  // namespace padout
