// The breaks and ends asked for while a run goes on, as a wait or a held-up
// write reads them: it gives way only to one asked for after it began, so a
// break that only ended a pause never makes a later write give way.
#pragma once

#include <atomic>
#include <cstdint>

namespace padout::platform::windows {

class EndRequests {
 public:
  // What had been asked for when a wait began.
  struct Mark {
    uint32_t breaks = 0;
  };

  // Safe from any thread, the console's control handler's included.
  void askBreak() { breaks_.fetch_add(1); }
  void askEnd() { ended_.store(true); }
  void reset() {
    breaks_.store(0);
    ended_.store(false);
  }

  Mark mark() const { return {breaks_.load()}; }
  bool askedSince(Mark then) const { return breaks_.load() != then.breaks || ended_.load(); }

 private:
  std::atomic<uint32_t> breaks_{0};
  std::atomic<bool> ended_{false};
};

}  // namespace padout::platform::windows
