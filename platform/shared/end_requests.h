// The breaks and ends asked for while a run goes on, as a wait or a held-up
// write reads them: it gives way only to one asked for after it began, so a
// break that only ended a pause never makes a later write give way.
#pragma once

#include <atomic>
#include <cstdint>

namespace padout::platform {

class EndRequests {
 public:
  // A wait that may hold the run up, from its start to its end. While one
  // lasts the run reads no keys, so a machine that reads the break key as a
  // key looks for it itself.
  class Wait {
   public:
    explicit Wait(const EndRequests& requests)
        : requests_(requests), breaksBefore_(requests.breaks_.load()) {
      requests_.waits_.fetch_add(1);
    }
    ~Wait() { requests_.waits_.fetch_sub(1); }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    // A break since the wait began, or an end at any time.
    bool asked() const {
      return requests_.breaks_.load() != breaksBefore_ || requests_.ended_.load();
    }

   private:
    const EndRequests& requests_;
    uint32_t breaksBefore_;
  };

  // Safe from any thread and from a signal handler: lock-free atomics only.
  void askBreak() { breaks_.fetch_add(1); }
  void askEnd() { ended_.store(true); }
  void reset() {
    breaks_.store(0);
    ended_.store(false);
  }
  bool waiting() const { return waits_.load() > 0; }

 private:
  std::atomic<uint32_t> breaks_{0};
  std::atomic<bool> ended_{false};
  // Kept by the waits, which only read what is asked.
  mutable std::atomic<int> waits_{0};
};

}  // namespace padout::platform
