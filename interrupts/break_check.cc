/*
 * Acts on what the machine and the key watcher have noted: the printer echo first, then a pause,
 * then a signal or break that ends the run.
 */
#include "interrupts/break_check.h"

#include "common/exit_status.h"

namespace padout {

void BreakCheck::attend() {
  machine_.attend();
  takeKeyRequests();
  if (int signal = machine_.terminationSignal(); signal != 0) {
    endByBreak(exitStatus::forSignal(signal), true);
  }
  if (keyWatcher_.takeBreakRequest()) endByBreak(exitStatus::breakKey, false);
}

void BreakCheck::takeKeyRequests() {
  if (keyWatcher_.takeEchoRequest()) console_.togglePrinterEcho();
  if (!keyWatcher_.takePauseRequest()) return;
  keyWatcher_.beginPause();
  // A termination signal must leave this loop too, or a paused run would wait for a key; attend
  // then ends it.
  while (keyWatcher_.paused() && machine_.terminationSignal() == 0) {
    machine_.waitForAttention();
    machine_.attend();
    if (keyWatcher_.takeEchoRequest()) console_.togglePrinterEcho();
  }
}

void BreakCheck::endByBreak(int exitStatus, bool bySignal) {
  machine_.keyboard().discardTypeAhead();
  console_.writeDirect("*Break*");
  ending_.endAfterBreak(exitStatus, bySignal);
}

}  // namespace padout
