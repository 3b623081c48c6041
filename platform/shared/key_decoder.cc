#include "platform/shared/key_decoder.h"

#include <algorithm>
#include <utility>

#include "platform/shared/key_delivery.h"

namespace padout::platform {

namespace {

bool isCursorAnswer(const std::string& bytes) {
  if (bytes.size() < 6 || bytes.compare(0, 2, "\x1b[") != 0 || bytes.back() != 'R') return false;
  size_t separator = bytes.find(';', 2);
  if (separator == std::string::npos || separator == 2 || separator + 2 >= bytes.size())
    return false;
  auto digits = [&](size_t from, size_t to) {
    for (size_t at = from; at < to; ++at) {
      if (bytes[at] < '0' || bytes[at] > '9') return false;
    }
    return true;
  };
  return digits(2, separator) && digits(separator + 1, bytes.size() - 1);
}

constexpr char escape = 0x1b;
// Longer than any key a terminal sends: something else, taken as one key.
constexpr size_t longestSequence = 32;

uint8_t byteOf(char character) { return static_cast<uint8_t>(character); }

// C0, C1 and F5 upwards begin no valid UTF-8 character, so such a byte becomes a key by itself.
bool isUtf8Lead(char character) { return byteOf(character) >= 0xC2 && byteOf(character) <= 0xF4; }
bool isContinuation(char character) { return (byteOf(character) & 0xC0) == 0x80; }
bool isFinal(char character) { return byteOf(character) >= 0x40 && byteOf(character) <= 0x7E; }

// Expects a byte that passed isUtf8Lead: C3 gives 2, E2 gives 3, F0 gives 4.
size_t utf8Length(char lead) {
  if (byteOf(lead) < 0xE0) return 2;
  return byteOf(lead) < 0xF0 ? 3 : 4;
}

// Insert as xterm and the linux console send it (CSI 2 ~, with a modifier
// parameter), and rxvt (CSI 2 followed by ^, $ or @ for Ctrl, Shift, both).
bool readInsert(const std::string& body, KeyEvent& event) {
  // Other keys share this start: Esc [ 2 4 ~ leaves "4~", which matches none of the forms below.
  if (body.compare(0, 3, "\x1b[2") != 0 || body.size() < 4) return false;
  std::string rest = body.substr(3);
  if (rest == "~") return true;
  if (rest == "^" || rest == "@" || rest == "$") {
    event.ctrl = rest != "$";
    return true;
  }
  if (rest.size() < 3 || rest.front() != ';' || rest.back() != '~') return false;
  std::string modifier = rest.substr(1, rest.size() - 2);
  if (modifier.empty() ||
      !std::all_of(modifier.begin(), modifier.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // The parameter is one more than its modifier bits: 5 gives 4, Ctrl, and 3 gives 2, Alt. Alt is
  // or-ed in to keep one already found from an Esc prefix.
  int bits = std::stoi(modifier) - 1;
  event.alt = event.alt || (bits & 2) != 0;
  event.ctrl = (bits & 4) != 0;
  return true;
}

}  // namespace

KeyDecoder::KeyDecoder(std::vector<KnownKeySequence> known) {
  for (KnownKeySequence& sequence : known) {
    // stepFor consults known_ only when at least two bytes are held and the first is Esc, so other
    // entries are dropped.
    if (sequence.bytes.size() > 1 && sequence.bytes[0] == escape) {
      known_.push_back(std::move(sequence));
    }
  }
}

void KeyDecoder::push(char byte) {
  held_ += byte;
  switch (stepFor(byte)) {
    case Step::hold:
      return;
    case Step::whole:
      complete();
      return;
    case Step::endsBefore:
      // The new byte belongs to the next key, so it is taken off and pushed again afterwards. This
      // recurses only once, as a byte held alone never yields endsBefore.
      held_.pop_back();
      complete();
      push(byte);
      return;
  }
}

void KeyDecoder::flush() {
  if (pending()) complete();
}

KeyEvent KeyDecoder::take() {
  // Call only when ready() is true: front() on an empty deque is undefined.
  KeyEvent event = keys_.front();
  keys_.pop_front();
  return event;
}

void KeyDecoder::clear() {
  held_.clear();
  keys_.clear();
}

void KeyDecoder::complete() {
  if (answerAwaited_ && isCursorAnswer(held_)) {
    answerAwaited_ = false;
  } else {
    keys_.push_back(classify(held_));
  }
  held_.clear();
}

// A longer candidate wins over an exact match, so the loop goes on after finding one. endsBefore
// here means only that no known sequence fits, and stepFor then applies its general rules.
KeyDecoder::Step KeyDecoder::knownStep() const {
  Step step = Step::endsBefore;
  for (const KnownKeySequence& sequence : known_) {
    if (sequence.bytes.size() > held_.size() &&
        sequence.bytes.compare(0, held_.size(), held_) == 0) {
      return Step::hold;
    }
    if (sequence.bytes == held_) step = Step::whole;
  }
  return step;
}

// `byte` is the last of the held bytes.
KeyDecoder::Step KeyDecoder::stepFor(char byte) const {
  const std::string& held = held_;
  if (held.size() == 1) return byte == escape || isUtf8Lead(byte) ? Step::hold : Step::whole;
  char lead = held[0];
  if (lead != escape) {
    if (!isContinuation(byte)) return Step::endsBefore;
    return held.size() == utf8Length(lead) ? Step::whole : Step::hold;
  }
  // Comes before the known sequences, so the limit binds them too and an endless sequence cannot
  // grow held_ without bound.
  if (held.size() >= longestSequence) return Step::whole;
  if (Step known = knownStep(); known != Step::endsBefore) return known;
  // Esc Esc begins a sequence with Alt held, as rxvt sends it.
  size_t altPrefix = held[1] == escape ? 1 : 0;
  // The body keeps one Esc in front: Esc Esc [ A becomes Esc [ A, so the same rules serve both.
  std::string body = held.substr(altPrefix);
  if (body.size() == 1) return Step::hold;
  char kind = body[1];
  if (body.size() == 2) {
    if (kind == '[' || kind == 'O') return Step::hold;
    // A third Esc starts a new key, and the first two become one key.
    if (kind == escape) return Step::endsBefore;
    return altPrefix == 0 && isUtf8Lead(kind) ? Step::hold : Step::whole;
  }
  if (kind == '[') {
    // The linux console's F1 to F5: Esc [ [ and one letter.
    if (body.size() == 3 && byte == '[') return Step::hold;
    if (body.size() == 4 && body[2] == '[') return isFinal(byte) ? Step::whole : Step::endsBefore;
    // '$' must be tested before the range below, which contains it; otherwise rxvt's Esc [ 2 $
    // would be held as unfinished.
    if (byte == '$' || isFinal(byte)) return Step::whole;
    return byteOf(byte) >= 0x20 && byteOf(byte) <= 0x3F ? Step::hold : Step::endsBefore;
  }
  if (kind == 'O') {
    if ((byte >= '0' && byte <= '9') || byte == ';') return Step::hold;
    return isFinal(byte) ? Step::whole : Step::endsBefore;
  }
  // Alt with a UTF-8 character.
  if (!isContinuation(byte)) return Step::endsBefore;
  // The Esc is not counted: Esc C3 A9 has 3 bytes, and 3 - 1 matches the length 2 of C3.
  return body.size() - 1 == utf8Length(kind) ? Step::whole : Step::hold;
}

KeyEvent KeyDecoder::classify(const std::string& bytes) const {
  // A known sequence is reported without modifiers, even where its bytes would carry one.
  for (const KnownKeySequence& sequence : known_) {
    if (sequence.bytes == bytes) return KeyEvent{sequence.key, false, false, 0};
  }
  if (bytes.size() == 1) return characterKey(bytes[0]);
  KeyEvent event{Key::other, false, false, 0};
  if (bytes[0] != escape) return event;
  bool altPrefix = bytes[1] == escape;
  std::string body = altPrefix ? bytes.substr(1) : bytes;
  // The size check covers a flushed Esc Esc, whose body is a single byte.
  event.alt = altPrefix || (body.size() > 1 && body[1] != '[' && body[1] != 'O');
  if (readInsert(body, event)) event.key = Key::insert;
  return event;
}

}  // namespace padout::platform
