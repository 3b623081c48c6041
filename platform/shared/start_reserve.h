// Memory held back from the start of the process to the start-up check: an
// allocation the start-up cannot have otherwise takes the reserve, and the
// check then finds that the data area does not fit, so the run is refused
// with the check's own message instead of dying of the allocation.
#pragma once

#include <cstddef>

namespace padout::platform {

class StartReserve {
 public:
  // Enough for the machine's records on a common screen: where that is not
  // enough, the refusal does without the machine.
  static constexpr size_t defaultSize = size_t{128} << 10;

  // False when not even the reserve can be had.
  static bool hold(size_t bytes = defaultSize);
  // Gives back what is left of the reserve; whether the start-up got by
  // without it, true when none was held.
  static bool letGo();
};

}  // namespace padout::platform
