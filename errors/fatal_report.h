// The report of an error that the trap cannot hand to its handler.
#pragma once

namespace padout {

class Program;

// Reports the pending code where the cursor stands, then ends the program
// with the key prompt.
[[noreturn]] void fatalReport(Program& program);

}  // namespace padout
