// Everything the program knows of the machine it runs on.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/dos.h"
#include "platform/host_family.h"
#include "platform/keyboard.h"
#include "platform/vectors.h"
#include "platform/video.h"

namespace padout::platform {

class Machine {
 public:
  virtual ~Machine() = default;

  virtual Dos& dos() = 0;
  virtual Video& video() = 0;
  virtual Keyboard& keyboard() = 0;
  virtual Vectors& vectors() = 0;

  // Raised from outside the program's flow: a frame is due, a key or a signal
  // arrived. The break check reads it before every step, so it stays one load.
  bool attentionPending() const { return attention_.load(std::memory_order_relaxed); }

  // Clears the attention flag, brings the display up to date, flushes
  // redirected output and hands waiting key events to the installed keyboard
  // handler.
  virtual void attend() = 0;

  // Blocks until attention is raised again, for a pause.
  virtual void waitForAttention() = 0;

  // A fixed count of idle turns.
  virtual void idle(uint32_t turns) = 0;

  // A signal asking the whole run to end (SIGTERM, SIGHUP), or 0.
  virtual int terminationSignal() = 0;

  // Which host's help the program gives.
  virtual HostFamily hostFamily() const = 0;

 protected:
  void raiseAttention() { attention_.store(true, std::memory_order_relaxed); }
  void clearAttention() { attention_.store(false, std::memory_order_relaxed); }

 private:
  std::atomic<bool> attention_{false};
};

}  // namespace padout::platform
