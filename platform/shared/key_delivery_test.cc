/*
 * Checks which key events end up waiting and in what order they come out. Parameterised cases pair
 * an event with a handler's fixed verdict and compare three results: the return value, what the
 * handler saw and what the type-ahead holds. Two plain tests cover a table with no handler and the
 * ring when it overflows.
 */
#include "platform/shared/key_delivery.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shared/vector_table.h"

namespace padout::platform {
namespace {

// Answers the same verdict each time and records the keys in order, so a second or missing call
// shows up.
class FixedVerdict : public KeyboardHandler {
 public:
  explicit FixedVerdict(KeyVerdict verdict) : verdict_(verdict) {}
  KeyVerdict onKey(const KeyEvent& event) override {
    seen.push_back(event.key);
    return verdict_;
  }
  std::vector<Key> seen;

 private:
  KeyVerdict verdict_;
};

struct Delivery {
  const char* name;
  KeyEvent event;
  KeyVerdict verdict;
  bool typed;
};

void PrintTo(const Delivery& delivery, std::ostream* out) { *out << delivery.name; }

// Empties the type-ahead as it reads, since pop() is the only way to see the keys.
std::string drain(TypeAhead& keys) {
  std::string held;
  while (!keys.empty()) held += keys.pop();
  return held;
}

// Every key reaches the handler; only a key typed that it passes on waits
// for the key prompt, so the break, pause and echo keys never satisfy it.
class KeyDelivered : public testing::TestWithParam<Delivery> {};

TEST_P(KeyDelivered, GoesToTheHandlerAndIntoTheTypeAheadOnlyWhenTyped) {
  const Delivery& delivery = GetParam();
  VectorTable vectors;
  FixedVerdict handler(delivery.verdict);
  vectors.setKeyboardHandler(&handler);
  TypeAhead keys;
  EXPECT_EQ(deliverKey(vectors, delivery.event, keys), delivery.typed);
  EXPECT_EQ(handler.seen, std::vector<Key>{delivery.event.key});
  // Insert carries character 0, so a string of one zero character is expected there, which differs
  // from the empty one.
  EXPECT_EQ(drain(keys), delivery.typed ? std::string(1, delivery.event.character) : "");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDelivered,
    testing::Values(
        Delivery{"Break", breakKeyEvent, KeyVerdict::passOn, false},
        Delivery{"Pause", characterKey(0x13), KeyVerdict::passOn, false},
        Delivery{"PrinterEcho", characterKey(0x10), KeyVerdict::passOn, false},
        Delivery{"CapsLock", KeyEvent{Key::capsLock, false, false, 0}, KeyVerdict::passOn, false},
        Delivery{"Letter", characterKey('x'), KeyVerdict::passOn, true},
        Delivery{"Insert", KeyEvent{Key::insert, false, false, 0}, KeyVerdict::passOn, true},
        Delivery{"LetterConsumed", characterKey('x'), KeyVerdict::consume, false},
        Delivery{"InsertConsumed", KeyEvent{Key::insert, false, false, 0}, KeyVerdict::consume,
                 false}),
    [](const testing::TestParamInfo<Delivery>& info) { return std::string(info.param.name); });

TEST(KeyDelivery, WithoutAHandlerAKeyTypedWaitsAndARequestDoesNot) {
  VectorTable vectors;
  TypeAhead keys;
  EXPECT_FALSE(deliverKey(vectors, breakKeyEvent, keys));
  EXPECT_TRUE(deliverKey(vectors, characterKey('q'), keys));
  EXPECT_EQ(drain(keys), "q");
}

TEST(TypeAhead, LosesTheOldestKeysWhenFullAndKeepsTheOrderAcrossTheWrap) {
  TypeAhead keys;
  // Moves first_ to slot 1, so the next 16 keys fill slots 1 to 15 and then 0.
  keys.push('a');
  keys.pop();
  std::string typed = "0123456789ABCDEFGH";
  for (char key : typed) keys.push(key);
  // 18 keys go into 16 places: 0 and 1 are lost, and 2 to H come out.
  EXPECT_EQ(drain(keys), typed.substr(typed.size() - TypeAhead::capacity));
}

}  // namespace
}  // namespace padout::platform
