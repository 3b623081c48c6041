// The page that "/?" shows.
#pragma once

namespace padout {

class Program;

// Clears the screen, writes the page and ends the program with status 0.
// The quiet setting does not apply to it.
[[noreturn]] void showHelp(Program& program);

}  // namespace padout
