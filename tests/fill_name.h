// The fill file's name in a drive's root, as the tests look for it: written
// here rather than taken from the program, so that a wrong name fails.
#pragma once

#include <string>

namespace padout {

inline const std::string fillName = "FILL$$$$.UP";

}  // namespace padout
