// The keyboard services the program uses besides the keyboard interrupt.
#pragma once

namespace padout::platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Discards the keys already typed.
  virtual void discardTypeAhead() = 0;
  // Waits for one key, not echoed.
  virtual void waitForKey() = 0;
  // DOS's network installation check (INT 2Fh, 1100h).
  virtual bool networkInstalled() = 0;
};

}  // namespace padout::platform
