/*
 * Pushes byte strings into a KeyDecoder and checks how many keys come out and which. The
 * parameterised cases cover single key presses, and the tests after them cover a lone Esc, broken
 * sequences and sequences named by the terminal. No test waits on a clock: calling flush plays the
 * part of the time running out.
 */
#include "platform/shared/key_decoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace padout::platform {
namespace {

// Bytes a terminal sends for one key press, and what the key is.
struct OneKey {
  // Also becomes part of the GoogleTest test name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  // In these literals a hex escape swallows every hex digit after it, so a byte followed by 0-9 or
  // a-f in either case needs a split literal.
  std::string bytes;
  Key key;
  bool ctrl;
  bool alt;
};

// Makes a failing case print its name instead of its raw bytes.
void PrintTo(const OneKey& key, std::ostream* out) { *out << key.name; }

// Each case typed twice in a row, then a plain letter: exactly three keys,
// so a sequence that ends early or swallows the next key is caught.
class KeyDecoderOneKey : public testing::TestWithParam<OneKey> {};

TEST_P(KeyDecoderOneKey, IsOneWholeKey) {
  const OneKey& expected = GetParam();
  // Only the plain Insert is known here. Ctrl+Insert, Esc [ 2 ; 5 ~, follows it for three bytes,
  // then leaves it at ';' and must still be recognised by the general rules.
  KeyDecoder decoder({{"\x1b[2~", Key::insert}});
  for (char byte : expected.bytes + expected.bytes + "q") decoder.push(byte);
  // Checked without a flush: the closing letter completes itself, so anything still held means a
  // key was cut wrongly.
  EXPECT_FALSE(decoder.pending());
  std::vector<KeyEvent> keys;
  while (decoder.ready()) keys.push_back(decoder.take());
  // An assertion, not an expectation, because the indexing below needs all three keys.
  ASSERT_EQ(keys.size(), 3u);
  for (int index = 0; index < 2; ++index) {
    EXPECT_EQ(keys[index].key, expected.key) << index;
    EXPECT_EQ(keys[index].ctrl, expected.ctrl) << index;
    EXPECT_EQ(keys[index].alt, expected.alt) << index;
  }
  EXPECT_EQ(keys[2].key, Key::other);
  EXPECT_EQ(keys[2].character, 'q');
}

// The flags are Ctrl, then Alt. Modifiers inside a sequence are read for Insert alone, so
// XtermCtrlUp expects no Ctrl, while an Esc prefix gives Alt to any key, as in RxvtAltUp. Shift is
// not reported, so RxvtShiftInsert equals a plain Insert.
INSTANTIATE_TEST_SUITE_P(
    XtermLinuxRxvt, KeyDecoderOneKey,
    testing::Values(OneKey{"XtermUp", "\x1b[A", Key::other, false, false},
                    OneKey{"XtermUpApplication", "\x1bOA", Key::other, false, false},
                    OneKey{"XtermCtrlUp", "\x1b[1;5A", Key::other, false, false},
                    OneKey{"XtermF1", "\x1bOP", Key::other, false, false},
                    OneKey{"XtermShiftF1", "\x1b[1;2P", Key::other, false, false},
                    OneKey{"XtermF5", "\x1b[15~", Key::other, false, false},
                    OneKey{"XtermCtrlF12", "\x1b[24;5~", Key::other, false, false},
                    OneKey{"XtermHome", "\x1b[H", Key::other, false, false},
                    OneKey{"XtermInsert", "\x1b[2~", Key::insert, false, false},
                    OneKey{"XtermCtrlInsert", "\x1b[2;5~", Key::insert, true, false},
                    OneKey{"XtermAltInsert", "\x1b[2;3~", Key::insert, false, true},
                    OneKey{"XtermAltX", "\x1bx", Key::other, false, true},
                    OneKey{"LinuxF1", "\x1b[[A", Key::other, false, false},
                    OneKey{"LinuxHome", "\x1b[1~", Key::other, false, false},
                    OneKey{"RxvtCtrlInsert", "\x1b[2^", Key::insert, true, false},
                    OneKey{"RxvtShiftInsert", "\x1b[2$", Key::insert, false, false},
                    OneKey{"RxvtShiftUp", "\x1b[a", Key::other, false, false},
                    OneKey{"RxvtCtrlUp", "\x1bOa", Key::other, false, false},
                    OneKey{"RxvtAltUp", "\x1b\x1b[A", Key::other, false, true},
                    OneKey{"RxvtAltInsert", "\x1b\x1b[2~", Key::insert, false, true},
                    OneKey{"TwoByteUtf8", "\xc3\xa9", Key::other, false, false},
                    OneKey{"ThreeByteUtf8", "\xe2\x82\xac", Key::other, false, false},
                    OneKey{"FourByteUtf8", "\xf0\x9f\x98\x80", Key::other, false, false},
                    OneKey{"AltUtf8", "\x1b\xc3\xa9", Key::other, false, true},
                    OneKey{"PauseKey", "\x13", Key::numLock, true, false},
                    OneKey{"PrinterEchoKey", "\x10", Key::printScreen, true, false}),
    [](const auto& info) { return info.param.name; });

// Before the flush the Esc is pending and not ready, and after it the reverse, so a caller can
// tell when to wait.
TEST(KeyDecoder, LoneEscapeIsAKeyOnceNothingMoreComes) {
  KeyDecoder decoder;
  decoder.push('\x1b');
  EXPECT_TRUE(decoder.pending());
  EXPECT_FALSE(decoder.ready());
  decoder.flush();
  ASSERT_TRUE(decoder.ready());
  EXPECT_EQ(decoder.take().key, Key::other);
  EXPECT_FALSE(decoder.ready());
  EXPECT_FALSE(decoder.pending());
}

// In E2 82 q the lead wants three bytes and q is no continuation, so E2 82 is one key and q
// another. In Esc Esc Esc [ A the third Esc ends the first two and begins the arrow, again two
// keys.
TEST(KeyDecoder, BrokenSequencesEndWhereTheNextKeyBegins) {
  struct Broken {
    std::string bytes;
    size_t keys;
  };
  // A UTF-8 lead without its continuation, Esc Esc Esc, a sequence cut by a
  // control byte: each ends, and what follows is a key of its own.
  for (const Broken& broken : {Broken{"\xc3q", 2}, Broken{"\xe2\x82q", 2},
                               Broken{"\x1b\x1b\x1b[A", 2}, Broken{"\x1b[1\x13", 2}}) {
    KeyDecoder decoder;
    for (char byte : broken.bytes) decoder.push(byte);
    size_t count = 0;
    KeyEvent last;
    while (decoder.ready()) {
      last = decoder.take();
      ++count;
    }
    EXPECT_EQ(count, broken.keys) << testing::PrintToString(broken.bytes);
    // The byte that broke the sequence must have finished a key of its own, with nothing left
    // waiting.
    EXPECT_FALSE(decoder.pending());
    // The Esc that follows a broken start must open the arrow's sequence and not come out as a
    // bare Esc.
    EXPECT_NE(last.character, '\x1b');
  }
}

TEST(KeyDecoder, SequencesTheTerminalNamesAreTakenWhole) {
  // A terminal whose key ends in a byte that would end a sequence early.
  KeyDecoder decoder({{"\x1b[[2!", Key::insert}});
  // By the general rules Esc [ [ would end before the 2, which is no final byte. The known
  // sequence is consulted first and holds the bytes until '!' completes it.
  for (char byte : std::string("\x1b[[2!")) decoder.push(byte);
  ASSERT_TRUE(decoder.ready());
  EXPECT_EQ(decoder.take().key, Key::insert);
  EXPECT_FALSE(decoder.ready());
}

}  // namespace
}  // namespace padout::platform
