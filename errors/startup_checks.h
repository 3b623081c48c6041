#pragma once

#include "console/console.h"
#include "platform/dos.h"

namespace padout {

// Refuses to run on a DOS older than 2.10 or without the memory it needs;
// a refusal ends the program.
void checkStartUp(Console& console, platform::Dos& dos, platform::DosVersion version);

}  // namespace padout
