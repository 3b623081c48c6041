// For tests: the error number a call raises.
#pragma once

#include <functional>

#include "common/run_error.h"

namespace padout {

// The number of the RunError the call raises, or 0 when it raises none.
inline int raisedBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunError& error) {
    return error.code;
  }
  return 0;
}

}  // namespace padout
