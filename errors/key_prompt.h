#pragma once

#include "console/console.h"
#include "platform/machine.h"

namespace padout {

// After a fatal report or a break, on a console: waits for one key.
void showKeyPrompt(Console& console, platform::Machine& machine);

}  // namespace padout
