// The way a key takes on both hosts, from the terminal or the console to the
// program: the keyboard handler sees it first, and a key typed that it
// passes on waits in the type-ahead for the key prompt.
#pragma once

#include <array>
#include <cstddef>

#include "platform/vectors.h"

namespace padout::platform {

// The break key as the hosts learn of it: a signal, a console event or the
// console's Ctrl+C.
inline constexpr KeyEvent breakKeyEvent{Key::breakKey, true, false, 0};

// A character typed on its own: the pause key (Ctrl+S) and the printer-echo
// key (Ctrl+P) are those keys, any other is a key typed.
KeyEvent characterKey(char character);

// The break, pause and echo keys and the lock and shift keys are requests
// or states, never keys typed: they do not satisfy the key prompt.
bool isTypedKey(const KeyEvent& event);

// Keys typed and not taken by the keyboard handler, oldest first; the
// oldest are lost when it overflows.
class TypeAhead {
 public:
  static constexpr size_t capacity = 16;
  bool empty() const { return count_ == 0; }
  void clear() { count_ = 0; }
  void push(char key);
  char pop();

 private:
  std::array<char, capacity> keys_{};
  size_t first_ = 0;
  size_t count_ = 0;
};

// Hands `event` to the keyboard handler; true when it went on into
// `typeAhead`.
bool deliverKey(Vectors& vectors, const KeyEvent& event, TypeAhead& typeAhead);

}  // namespace padout::platform
