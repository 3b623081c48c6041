#pragma once

namespace padout {

class Program;

// After a fatal report or a break, on a console: waits for one key.
void showKeyPrompt(Program& program);

}  // namespace padout
