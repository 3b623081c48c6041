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
        : requests_(requests),
          breaksBefore_(requests.breaks_.load()),
          asksBefore_(requests.asks_.load()) {
      requests_.waits_.fetch_add(1);
    }
    ~Wait() { requests_.waits_.fetch_sub(1); }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    // A break since the wait began, or an end at any time.
    bool asked() const {
      return requests_.breaks_.load() != breaksBefore_ || requests_.ended_.load();
    }
    // The breaks and ends asked for since the wait began, each one counted:
    // an end stays asked for, so it alone cannot tell a second request.
    uint32_t asksSince() const { return requests_.asks_.load() - asksBefore_; }
    // Every break and end asked for so far.
    uint32_t asks() const { return requests_.asks_.load(); }

   private:
    const EndRequests& requests_;
    uint32_t breaksBefore_;
    uint32_t asksBefore_;
  };

  // Safe from any thread and from a signal handler: lock-free atomics only.
  void askBreak() {
    breaks_.fetch_add(1);
    asks_.fetch_add(1);
  }
  void askEnd() {
    ended_.store(true);
    asks_.fetch_add(1);
  }
  void reset() {
    breaks_.store(0);
    ended_.store(false);
    asks_.store(0);
  }
  bool waiting() const { return waits_.load() > 0; }

 private:
  std::atomic<uint32_t> breaks_{0};
  std::atomic<bool> ended_{false};
  std::atomic<uint32_t> asks_{0};
  // Kept by the waits, which only read what is asked.
  mutable std::atomic<int> waits_{0};
};

}  // namespace padout::platform
