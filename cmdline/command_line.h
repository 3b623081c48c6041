// The command-line text that the option reader works on.
#pragma once

#include <string>

#include "platform/dos.h"

namespace padout {

// The command tail after its leading spaces, up to its carriage return or a
// zero byte, with a-z raised; at most 127 characters.
std::string commandLineText(platform::Dos& dos);

}  // namespace padout
