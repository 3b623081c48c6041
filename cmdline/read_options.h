// Reads the command line into the settings of the run.
#pragma once

namespace padout {

class Program;

void readOptions(Program& program);

}  // namespace padout
