// Notes break, pause and printer-echo requests as keys are pressed, for the
// break check to take.
#pragma once

#include "platform/vectors.h"

namespace padout {

class KeyWatcher : public platform::KeyboardHandler {
 public:
  explicit KeyWatcher(bool passCtrlAltBreakOn) : passCtrlAltBreakOn_(passCtrlAltBreakOn) {}

  platform::KeyVerdict onKey(const platform::KeyEvent& event) override;

  // Each take answers whether the request was noted, and clears it.
  bool takeBreakRequest() { return take(breakRequest_); }
  bool takePauseRequest() { return take(pauseRequest_); }
  bool takeEchoRequest() { return take(echoRequest_); }

  bool paused() const { return paused_; }
  void beginPause() { paused_ = true; }

 private:
  static bool take(bool& request) {
    bool noted = request;
    request = false;
    return noted;
  }
  platform::KeyVerdict onKeyWhilePaused(const platform::KeyEvent& event);

  bool passCtrlAltBreakOn_;
  bool breakRequest_ = false;
  bool pauseRequest_ = false;
  bool echoRequest_ = false;
  bool paused_ = false;
};

}  // namespace padout
