/*
 * Turns characters into key events, and lets the keyboard handler see an event before a typed one
 * may join the ring of waiting keys; having no handler counts as passing the event on.
 */
#include "platform/shared/key_delivery.h"

namespace padout::platform {

namespace {

constexpr char pauseCharacter = 0x13;        // Ctrl+S
constexpr char printerEchoCharacter = 0x10;  // Ctrl+P

}  // namespace

KeyEvent characterKey(char character) {
  if (character == pauseCharacter) return KeyEvent{Key::numLock, true, false, 0};
  if (character == printerEchoCharacter) return KeyEvent{Key::printScreen, true, false, 0};
  return KeyEvent{Key::other, false, false, character};
}

bool isTypedKey(const KeyEvent& event) {
  return event.key == Key::other || event.key == Key::insert;
}

void TypeAhead::push(char key) {
  // A full ring gives up its oldest key: the count drops first, so the increment below brings it
  // back to 16.
  if (count_ == capacity) {
    first_ = (first_ + 1) % capacity;
    --count_;
  }
  keys_[(first_ + count_++) % capacity] = key;
}

char TypeAhead::pop() {
  // Needs a key waiting, as nothing here checks; empty() tells.
  char key = keys_[first_];
  first_ = (first_ + 1) % capacity;
  --count_;
  return key;
}

bool deliverKey(Vectors& vectors, const KeyEvent& event, TypeAhead& typeAhead) {
  KeyboardHandler* handler = vectors.keyboardHandler();
  KeyVerdict verdict = handler != nullptr ? handler->onKey(event) : KeyVerdict::passOn;
  if (verdict != KeyVerdict::passOn || !isTypedKey(event)) return false;
  typeAhead.push(event.character);
  return true;
}

}  // namespace padout::platform
