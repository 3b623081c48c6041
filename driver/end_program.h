// The one way the program ends: every path comes here, and it never returns.
#pragma once

namespace padout {

class Program;

// The normal end: the pending code becomes 0 first.
[[noreturn]] void endProgram(Program& program, int exitStatus);

// The end after a fatal report or a break: the pending code stays, so the key
// prompt is shown.
[[noreturn]] void endAfterReport(Program& program, int exitStatus);

}  // namespace padout
