#pragma once

namespace padout {

class Program;

// Refuses to run on a DOS older than 2.10 or without the memory it needs;
// a refusal ends the program.
void checkStartUp(Program& program);

}  // namespace padout
