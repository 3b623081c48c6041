/*
 * Holds the screen until a key is pressed, unless input or output is redirected.
 */
#include "errors/key_prompt.h"

namespace padout {

namespace {
constexpr uint32_t promptPauseTurns = 200 * 1000;
}

void showKeyPrompt(Console& console, platform::Machine& machine) {
  if (console.inputRedirected() || console.outputRedirected()) return;
  console.directLineEnd();
  console.writeDirect("Hit any key to return to system");
  machine.idle(promptPauseTurns);
  // Keys typed before or during the pause are dropped, so they can't answer the prompt.
  machine.keyboard().discardTypeAhead();
  machine.keyboard().waitForKey();
  console.directLineEnd();
}

}  // namespace padout
