/*
 * Judges each key as it arrives and only sets flags, which the break check acts on later. Ctrl
 * combinations are tested before the general pause rule.
 */
#include "interrupts/key_watcher.h"

namespace padout {

using platform::Key;
using platform::KeyVerdict;

KeyVerdict KeyWatcher::onKey(const platform::KeyEvent& event) {
  if (event.ctrl && event.key == Key::breakKey) {
    if (event.alt) return passCtrlAltBreakOn_ ? KeyVerdict::passOn : KeyVerdict::consume;
    if (paused_) {
      paused_ = false;
    } else {
      breakRequest_ = true;
    }
    return KeyVerdict::consume;
  }
  // In a pause, Ctrl+NumLock without Alt falls through to onKeyWhilePaused, which eats it. Noting
  // a request there would start a second pause as soon as this one ended.
  if (event.ctrl && event.key == Key::numLock && (event.alt || !paused_)) {
    if (!event.alt) pauseRequest_ = true;
    return KeyVerdict::consume;
  }
  if (event.ctrl && event.key == Key::printScreen) {
    echoRequest_ = true;
    return KeyVerdict::passOn;
  }
  return paused_ ? onKeyWhilePaused(event) : KeyVerdict::passOn;
}

KeyVerdict KeyWatcher::onKeyWhilePaused(const platform::KeyEvent& event) {
  switch (event.key) {
    case Key::ctrl:
    case Key::shift:
      return KeyVerdict::passOn;
    case Key::alt:
    case Key::insert:
    case Key::capsLock:
    case Key::numLock:
    case Key::scrollLock:
      return KeyVerdict::consume;
    default:
      paused_ = false;
      return KeyVerdict::consume;
  }
}

}  // namespace padout
