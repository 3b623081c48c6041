// The program's one error trap.
#pragma once

#include <cstdint>

#include "common/run_error.h"

namespace padout {

class Program;

struct ErrorTrap {
  using Handler = void (*)(Program&);

  Handler handler = nullptr;
  bool handling = false;
  uint16_t pendingCode = 0;
  FailurePoint failurePoint;

  // Arming again with the same handler changes nothing, `handling` included.
  void arm(Handler armed) { handler = armed; }
  bool takes(uint16_t code) const { return isErrorNumber(code) && handler != nullptr && !handling; }
};

}  // namespace padout
