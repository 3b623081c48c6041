#include "platform/shared/start_reserve.h"

#include <cstdlib>
#include <new>

namespace padout::platform {

namespace {

void* reserve = nullptr;
bool held = false;
bool spent = false;
std::new_handler previous = nullptr;

// The allocation that called it tries again with the reserve given back;
// once that is gone, it fails as it would have.
void giveWay() {
  if (reserve == nullptr) {
    std::set_new_handler(previous);
    return;
  }
  std::free(reserve);
  reserve = nullptr;
  spent = true;
}

}  // namespace

bool StartReserve::hold(size_t bytes) {
  if (held) return true;
  reserve = std::malloc(bytes);
  if (reserve == nullptr) return false;
  held = true;
  spent = false;
  previous = std::set_new_handler(&giveWay);
  return true;
}

bool StartReserve::letGo() {
  if (!held) return true;
  held = false;
  std::set_new_handler(previous);
  std::free(reserve);
  reserve = nullptr;
  return !spent;
}

}  // namespace padout::platform
