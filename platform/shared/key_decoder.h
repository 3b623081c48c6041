// Turns the bytes a terminal sends into whole keys: one escape sequence
// (arrows, function keys, Home, Insert, with modifiers) or one multi-byte
// UTF-8 character is one key, as one key press is one event on a PC.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "platform/vectors.h"

namespace padout::platform {

// A key sequence the terminal's own description names.
struct KnownKeySequence {
  std::string bytes;
  Key key = Key::other;
};

class KeyDecoder {
 public:
  // How long a lone Esc waits for the rest of a sequence before it counts
  // as a key of its own; terminals send a key's bytes together.
  static constexpr int escapeWaitMilliseconds = 50;

  // Sequences that begin with Esc are taken whole as given; others are
  // left to the rules every terminal follows.
  explicit KeyDecoder(std::vector<KnownKeySequence> known = {});

  void push(char byte);
  // No more bytes came in time: what is held is one key.
  void flush();
  // Bytes of a key begun but not finished are held.
  bool pending() const { return !held_.empty(); }
  bool ready() const { return !keys_.empty(); }
  KeyEvent take();
  void clear();
  // While awaited, the first cursor position answer (CSI row;column R) is
  // dropped, not taken for a key: a terminal's answer that came late.
  void awaitCursorAnswer(bool awaited) { answerAwaited_ = awaited; }
  bool cursorAnswerAwaited() const { return answerAwaited_; }

 private:
  enum class Step { hold, whole, endsBefore };
  Step stepFor(char byte) const;
  Step knownStep() const;
  void complete();
  KeyEvent classify(const std::string& bytes) const;

  std::vector<KnownKeySequence> known_;
  std::string held_;
  std::deque<KeyEvent> keys_;
  bool answerAwaited_ = false;
};

}  // namespace padout::platform
