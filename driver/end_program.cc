// The one way the program ends: every path comes here, and it never returns.
#include "driver/program.h"
#include "errors/error_texts.h"
#include "errors/key_prompt.h"

namespace padout {

void Program::takeEndSteps(After after) {
  switch (after) {
    case After::normalEnd:
      trap_.pendingCode = 0;
      break;
    case After::fatalReport:
      break;
    case After::terminationSignal:
      skipKeyPrompt_ = true;
      [[fallthrough]];
    case After::breakKey:
      trap_.pendingCode = fatalCode::breakKey;
      break;
  }
  trap_.handling = true;
  fillFile_.closeAll();
  if (trap_.pendingCode != 0 && !skipKeyPrompt_) showKeyPrompt(console_, machine_);
  console_.restoreCursor();
  machineState_.putBack(machine_);
}

}  // namespace padout
