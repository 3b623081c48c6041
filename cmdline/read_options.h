// Reads the command line into the settings of the run.
#pragma once

namespace padout {

class Program;

// Fills program.settings from the command line. Does not return on "/?"
// (the help screen ends the program) nor on a bad line, which raises error 9
// (an eleventh "/") or the errors of the count reading.
void readOptions(Program& program);

}  // namespace padout
