/*
 * Drives a whole PosixMachine against a pseudo-terminal or a pipe and checks what comes out at the
 * far end. On the pseudo-terminal, the test plays the user through the master side: bytes written
 * there arrive as keys, and bytes read there are what the machine drew. Signals are sent with
 * raise(), so they are noted before the next statement runs, and attend() then turns keys and
 * breaks into events and draws the frame. Signal dispositions, the timer and the noted signals
 * belong to the whole process, so a test builds one machine at a time and lets it end before the
 * next.
 */
#include "platform/posix/posix_machine.h"
#include "platform/posix/write_ahead.h"
#include "tests/read_ready.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace padout::platform::posix {
namespace {

// The signals whose dispositions are compared before and after a run. A signal left out of this
// list could stay changed without a test noticing.
constexpr std::array<int, 15> changedSignals = {SIGPIPE, SIGXFSZ,  SIGTTOU, SIGTTIN, SIGINT,
                                                SIGTERM, SIGHUP,   SIGQUIT, SIGALRM, SIGTSTP,
                                                SIGCONT, SIGWINCH, SIGSEGV, SIGBUS,  SIGABRT};

// A snapshot of process-wide signal and timer state, taken before a machine exists and again after
// it has shut down.
struct Dispositions {
  std::array<struct sigaction, changedSignals.size()> actions{};
  itimerval timer{};

  static Dispositions now() {
    Dispositions found;
    for (size_t index = 0; index < changedSignals.size(); ++index) {
      // A null new action makes sigaction only report the current one, so taking the snapshot
      // changes nothing.
      sigaction(changedSignals[index], nullptr, &found.actions[index]);
    }
    getitimer(ITIMER_REAL, &found.timer);
    return found;
  }
  void expectSameAs(const Dispositions& other) const {
    for (size_t index = 0; index < changedSignals.size(); ++index) {
      const struct sigaction& mine = actions[index];
      const struct sigaction& theirs = other.actions[index];
      EXPECT_EQ(mine.sa_handler, theirs.sa_handler) << "signal " << changedSignals[index];
      // The C library adds a flag of its own to every action it installs;
      // these are the ones that shape a disposition.
      constexpr int shaping = SA_RESTART | SA_SIGINFO | SA_NODEFER | SA_RESETHAND | SA_ONSTACK;
      EXPECT_EQ(mine.sa_flags & shaping, theirs.sa_flags & shaping)
          << "signal " << changedSignals[index];
      // Signal numbers start at 1. The masks are compared member by member through sigismember,
      // since sigset_t has no comparison of its own.
      for (int blocked = 1; blocked < NSIG; ++blocked) {
        EXPECT_EQ(sigismember(&mine.sa_mask, blocked), sigismember(&theirs.sa_mask, blocked));
      }
    }
    EXPECT_EQ(timer.it_interval.tv_usec, other.timer.it_interval.tv_usec);
    // The time left on a running timer counts down between two snapshots, so only whether it is
    // armed is compared, not the value.
    EXPECT_EQ(timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0,
              other.timer.it_value.tv_sec == 0 && other.timer.it_value.tv_usec == 0);
  }
};

// Compares the flag words and the control characters one by one; line speeds are not looked at.
bool sameModes(const termios& left, const termios& right) {
  return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
         left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
         std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0;
}

// A pseudo-terminal standing in for the user's terminal.
class TerminalMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    // Reading an empty master now fails at once instead of blocking, which is what ends the loop
    // in shown().
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  TerminalStreams streams() const { return {slave_, slave_, "", "xterm"}; }
  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Drains the master, so each call returns only what was written since the call before. Tests
  // call it once and drop the result to start from an empty screen log.
  std::string shown() {
    std::string bytes;
    char chunk[4096];
    for (ssize_t count; (count = read(master_, chunk, sizeof chunk)) > 0;) {
      bytes.append(chunk, static_cast<size_t>(count));
    }
    return bytes;
  }

  int master_ = -1;
  int slave_ = -1;
};

// Notes every key and passes on the ordinary ones.
class RecordingHandler : public KeyboardHandler {
 public:
  // Consumed keys stop here; only those passed on can reach the machine's type-ahead, so the two
  // can be checked separately.
  KeyVerdict onKey(const KeyEvent& event) override {
    events.push_back(event);
    return event.key == Key::other ? KeyVerdict::passOn : KeyVerdict::consume;
  }
  std::vector<KeyEvent> events;
};

TEST_F(TerminalMachineTest, ModesSignalsAndTimerAreBackAsFoundAfterShutdown) {
  termios foundModes{};
  ASSERT_EQ(tcgetattr(slave_, &foundModes), 0);
  Dispositions found = Dispositions::now();
  {
    PosixMachine machine(DriveMap(), {}, streams());
    termios running{};
    tcgetattr(slave_, &running);
    EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(running.c_iflag & (IXON | IXOFF), 0u);
    // ISIG has to stay on while line editing and echo go off: the terminal's interrupt key must
    // still raise SIGINT, which is how a break arrives.
    EXPECT_NE(running.c_lflag & ISIG, 0u);
    struct sigaction pipeAction {};
    sigaction(SIGPIPE, nullptr, &pipeAction);
    EXPECT_EQ(pipeAction.sa_handler, SIG_IGN);
    machine.shutdown();
    termios after{};
    tcgetattr(slave_, &after);
    EXPECT_TRUE(sameModes(after, foundModes));
    Dispositions::now().expectSameAs(found);
    // A second call must do nothing, and the destructor at the end of the block makes a third; the
    // snapshot after the block checks that neither disturbed what was put back.
    machine.shutdown();
  }
  Dispositions::now().expectSameAs(found);
}

TEST_F(TerminalMachineTest, DestructorPutsBackWhatShutdownWouldHave) {
  termios foundModes{};
  tcgetattr(slave_, &foundModes);
  Dispositions found = Dispositions::now();
  { PosixMachine machine(DriveMap(), {}, streams()); }
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_TRUE(sameModes(after, foundModes));
  Dispositions::now().expectSameAs(found);
}

TEST_F(TerminalMachineTest, GridHasTheTerminalsSizeAndTheAnsweredCursor) {
  // The answer is already waiting when the machine asks.
  type("\x1b[7;12R");
  PosixMachine machine(DriveMap(), {}, streams());
  EXPECT_NE(shown().find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(machine.video().videoMode().columns, 100);
  EXPECT_EQ(machine.video().fontRowsLessOne(), 29);
  // The terminal counts from 1 and the grid from 0, so the answer 7;12 becomes row 6, column 11.
  EXPECT_EQ(machine.video().readCursor(0).position, (CursorPosition{6, 11}));
}

TEST_F(TerminalMachineTest, CursorCountsAsOnTheLastRowWithoutAnAnswer) {
  PosixMachine machine(DriveMap(), {}, streams());
  // Without an answer the start row is the largest side a grid may have, which the 30-row grid
  // clamps to its last row, 29.
  EXPECT_EQ(machine.video().readCursor(0).position, (CursorPosition{29, 0}));
}

TEST_F(TerminalMachineTest, ATerminalWhoseDescriptionHasNoCursorQuestionIsNotAsked) {
  PosixMachine machine(DriveMap(), {}, {slave_, slave_, "", "rxvt"});
  EXPECT_EQ(shown().find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(machine.video().readCursor(0).position, (CursorPosition{29, 0}));
}

// An answer that comes after the machine stopped waiting for it is taken
// out of the keys, whole or in parts, and the keys around it stay.
TEST_F(TerminalMachineTest, ALateCursorAnswerNeverBecomesKeys) {
  // Each inner string is typed on its own and followed by one attend(), so an answer split over
  // several strings is also split over several reads.
  const std::vector<std::vector<std::string>> cases = {
      {"a\x1b[7;12Rb"},
      {"a\x1b[7", ";1", "2Rb"},
      {"a\x1b", "[7;12R", "b"},
      // Only the first: a second one is a key (Ctrl+F3 on some terminals).
      {"a\x1b[7;12R\x1b[1;5Rb"},
  };
  for (const std::vector<std::string>& parts : cases) {
    SCOPED_TRACE(parts.front());
    PosixMachine machine(DriveMap(), {}, streams());
    RecordingHandler handler;
    machine.vectors().setKeyboardHandler(&handler);
    for (const std::string& part : parts) {
      type(part);
      machine.attend();
    }
    // A key without a character, such as a function key, is written as '?', so a second answer
    // that passes as a key shows up as "a?b".
    std::string characters;
    for (const KeyEvent& event : handler.events)
      characters += event.character ? event.character : '?';
    bool second = parts[0].find("1;5R") != std::string::npos;
    EXPECT_EQ(characters, second ? "a?b" : "ab");
  }
}

TEST_F(TerminalMachineTest, KeysAndTheInterruptBecomeKeyEvents) {
  PosixMachine machine(DriveMap(), {}, streams());
  RecordingHandler handler;
  machine.vectors().setKeyboardHandler(&handler);
  type("\x13\x10q");
  // Raised after the bytes were typed, yet expected as the first event: deliverKeys() hands over
  // the breaks before it reads the terminal.
  raise(SIGINT);
  EXPECT_TRUE(machine.attentionPending());
  machine.attend();

  ASSERT_EQ(handler.events.size(), 4u);
  EXPECT_EQ(handler.events[0].key, Key::breakKey);
  EXPECT_TRUE(handler.events[0].ctrl);
  EXPECT_EQ(handler.events[1].key, Key::numLock);
  EXPECT_TRUE(handler.events[1].ctrl);
  EXPECT_EQ(handler.events[2].key, Key::printScreen);
  EXPECT_TRUE(handler.events[2].ctrl);
  EXPECT_EQ(handler.events[3].key, Key::other);
  EXPECT_EQ(handler.events[3].character, 'q');
  EXPECT_EQ(machine.terminationSignal(), 0);
}

// The keys the machine's type-ahead holds, oldest first, left in place.
std::string typeAheadOf(PosixMachine& machine) {
  // Copies the type-ahead, since typeAhead() returns a reference; popping from the reference would
  // empty the machine's own queue.
  TypeAhead keys = static_cast<PosixKeyboard&>(machine.keyboard()).typeAhead();
  std::string held;
  while (!keys.empty()) held += keys.pop();
  return held;
}

TEST_F(TerminalMachineTest, KeyPassedOnWaitsInTheTypeAheadUntilDiscarded) {
  PosixMachine machine(DriveMap(), {}, streams());
  type("ab");
  machine.attend();
  EXPECT_EQ(typeAheadOf(machine), "ab");
  // A wait takes the oldest key without blocking.
  machine.keyboard().waitForKey();
  EXPECT_EQ(typeAheadOf(machine), "b");
  machine.keyboard().discardTypeAhead();
  EXPECT_EQ(typeAheadOf(machine), "");
  type("c");
  machine.keyboard().waitForKey();  // blocks until "c", which is there
  EXPECT_EQ(typeAheadOf(machine), "");
  // Never attended to, so "d" is still unread on the terminal; discarding has to drop it there as
  // well as in the queue.
  type("d");
  machine.keyboard().discardTypeAhead();
  EXPECT_EQ(typeAheadOf(machine), "");
  // The interrupt, pause and echo keys are requests, never the key waited
  // for; the key taken is a whole one, and the next stays on the terminal.
  raise(SIGINT);
  // Ctrl+S, Ctrl+P, the three bytes of an arrow key, then "f". The wait passes over the requests,
  // takes the arrow as its key and stops reading, as it reads one byte at a time.
  type("\x13\x10\x1b[Af");
  machine.keyboard().waitForKey();
  EXPECT_EQ(typeAheadOf(machine), "");
  char left[8] = {};
  EXPECT_EQ(read(slave_, left, sizeof left), 1);
  EXPECT_EQ(left[0], 'f');
}

TEST_F(TerminalMachineTest, EachWholeKeyIsOneEventAndALoneEscapeComesAfterAWait) {
  PosixMachine machine(DriveMap(), {}, streams());
  RecordingHandler handler;
  machine.vectors().setKeyboardHandler(&handler);
  // Ctrl+Up, one letter of two UTF-8 bytes, Insert, and an Esc with nothing after it. The Esc may
  // be the start of a longer sequence, so the first attend() gives three events and holds it back.
  type("\x1b[1;5A\xc3\xa9\x1b[2~\x1b");
  machine.attend();
  ASSERT_EQ(handler.events.size(), 3u);
  EXPECT_EQ(handler.events[0].key, Key::other);
  EXPECT_EQ(handler.events[1].key, Key::other);
  EXPECT_EQ(handler.events[2].key, Key::insert);
  // Passed on, the arrow and the letter are one key each.
  EXPECT_EQ(typeAheadOf(machine).size(), 2u);
  // The held Esc is let go only by an attend() that comes after the wait has run out; the extra 20
  // ms keep the test clear of the limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(KeyDecoder::escapeWaitMilliseconds + 20));
  machine.attend();
  ASSERT_EQ(handler.events.size(), 4u);
  EXPECT_EQ(handler.events[3].key, Key::other);
  EXPECT_EQ(typeAheadOf(machine).size(), 3u);
}

TEST_F(TerminalMachineTest, TerminationSignalsAreNotedAndDoNotEndTheProcess) {
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    PosixMachine machine(DriveMap(), {}, streams());
    raise(signal);
    EXPECT_TRUE(machine.attentionPending());
    EXPECT_EQ(machine.terminationSignal(), signal);
  }
}

// A wait for the drive looks at the break keys and ending signals that came
// after it began: a break before it (one that ended a pause) never cuts it
// short, while an ending signal before it still counts, since the run is
// ending.
TEST_F(TerminalMachineTest, AWaitForTheDriveGivesWayOnlyToABreakAfterItBeganOrToAnEnd) {
  PosixMachine machine(DriveMap(), {}, streams());
  raise(SIGINT);
  // The watch starts from the breaks seen so far, so the SIGINT above is already behind it and
  // only the next one counts.
  AheadCalls::EndWatch wait = AheadCalls::watchForEnd();
  EXPECT_FALSE(wait.asked()) << "a break before the wait";
  raise(SIGINT);
  EXPECT_TRUE(wait.asked()) << "a break during the wait";
  raise(SIGTERM);
  EXPECT_TRUE(AheadCalls::watchForEnd().asked()) << "an end asked for before the wait";
}

TEST_F(TerminalMachineTest, SignalsIgnoredAtStartStayIgnored) {
  for (int signal : {SIGHUP, SIGQUIT, SIGINT, SIGTSTP}) {
    SCOPED_TRACE(strsignal(signal));
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    // Keeps the test process's own disposition in `before`, to be put back once the machine is
    // gone.
    sigaction(signal, &ignore, &before);
    {
      PosixMachine machine(DriveMap(), {}, streams());
      struct sigaction during {};
      sigaction(signal, nullptr, &during);
      EXPECT_EQ(during.sa_handler, SIG_IGN);
      machine.shutdown();
    }
    struct sigaction after {};
    // One call does two things: it puts the saved disposition back and reports in `after` the one
    // the machine left behind.
    sigaction(signal, &before, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
  }
}

TEST_F(TerminalMachineTest, FrameTimerRaisesAttention) {
  PosixMachine machine(DriveMap(), {}, streams());
  // Clears any attention raised during the start, so that the wait below really has to wait. With
  // no key typed, it ends when the frame period runs out.
  machine.attend();
  machine.waitForAttention();
  EXPECT_TRUE(machine.attentionPending());
  // A turn is one nanosecond, so this idles for a microsecond; the check is that it returns.
  machine.idle(1000);
}

TEST_F(TerminalMachineTest, ScreenDrawnWhileRunningAndCursorShownAtTheEnd) {
  PosixMachine machine(DriveMap(), {}, streams());
  shown();
  Video& video = machine.video();
  video.setCursorShape({0x27, 0x07});
  video.setCursorPosition(0, {4, 4});
  // Row 4, column 4 of a grid 100 columns wide, cell 404; the terminal calls the same place 5;5.
  video.textPage(0)[4 * 100 + 4] = {'7', 0x07};
  machine.attend();
  std::string frame = shown();
  EXPECT_NE(frame.find("\x1b[?25l"), std::string::npos);
  size_t moved = frame.find("\x1b[5;5H");
  ASSERT_NE(moved, std::string::npos);
  // The move sequence is 6 bytes long, so the search starts right behind it and finds the digit
  // drawn at that place, not an earlier one.
  EXPECT_NE(frame.find('7', moved + 6), std::string::npos);
  // The interrupt key makes the terminal throw away the output it held:
  // the next frame draws every cell again.
  machine.attend();
  // The grid has not changed since the last frame, so nothing at all is written.
  EXPECT_EQ(shown(), "");
  raise(SIGINT);
  machine.attend();
  // A full repaint writes the row from its first column: four blanks, then the 7. An ordinary
  // frame would have skipped the unchanged cells.
  EXPECT_NE(shown().find("\x1b[5;1H    7"), std::string::npos);
  video.setCursorShape({6, 7});
  video.setCursorPosition(0, {5, 0});
  machine.shutdown();
  std::string end = shown();
  EXPECT_NE(end.find("\x1b[6;1H"), std::string::npos);
  EXPECT_NE(end.find("\x1b[?25h"), std::string::npos);
}

// Standard output redirected into a pipe.
class RedirectedMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe2(pipe_, O_NONBLOCK | O_CLOEXEC), 0); }
  void TearDown() override {
    // A test may have closed the read end itself and set it to -1; closing the old number again
    // could hit a descriptor opened since.
    if (pipe_[0] >= 0) close(pipe_[0]);
    close(pipe_[1]);
  }
  // The machine's input is the read end of its own output pipe. received() finds the bytes only
  // because attend() leaves an input that is no terminal unread.
  TerminalStreams streams() const { return {pipe_[0], pipe_[1], "", "xterm"}; }
  std::string received() {
    std::string bytes;
    tests::readReady(pipe_[0], bytes);
    return bytes;
  }
  int pipe_[2] = {-1, -1};
};

TEST_F(RedirectedMachineTest, OutputReachesThePipeInOrderAtEachFrameAndAtTheEnd) {
  PosixMachine machine(DriveMap(), {}, streams());
  for (char character : std::string("ab\a\r\n")) machine.dos().directConsoleOutput(character);
  // Output is held back until a frame or the end flushes it, so nothing has reached the pipe yet.
  EXPECT_EQ(received(), "");
  machine.attend();
  EXPECT_EQ(received(), "ab\a\r\n");
  machine.dos().directConsoleOutput('z');
  machine.shutdown();
  EXPECT_EQ(received(), "z");
}

TEST_F(RedirectedMachineTest, ClosedPipeDoesNotEndTheProcess) {
  PosixMachine machine(DriveMap(), {}, streams());
  // With no reader left, a write raises SIGPIPE, which would end the process by default; the
  // machine ignores that signal, so the write merely fails.
  close(pipe_[0]);
  pipe_[0] = -1;
  machine.dos().directConsoleOutput('x');
  machine.attend();
  machine.shutdown();
  SUCCEED();
}

// A pipe whose reader has stopped reading: standard output blocks.
TEST(BlockedOutputTest, WriteHeldUpGivesWayToAnEndingSignalAndNeverWaitsAgain) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  std::string chunk(4096, 'f');
  // Fills the pipe while it is non-blocking, until a write fails because there is no room.
  // Blocking is then switched back on, so the machine's first write is sure to be held up.
  while (write(ends[1], chunk.data(), chunk.size()) > 0) {
  }
  fcntl(ends[1], F_SETFL, 0);
  {
    PosixMachine machine(DriveMap(), {}, {ends[0], ends[1], "", "xterm"});
    // Noted before anything is written, so the held-up write finds the run already ending and
    // gives way instead of waiting for a reader that never comes.
    raise(SIGTERM);
    machine.dos().write(stdHandle::output, "held", 4);
    machine.attend();  // the frame timer breaks the blocked write off
    // Once one write has been given up, neither this one nor the flush at shutdown may block; a
    // wait here would hang the test.
    machine.dos().write(stdHandle::output, "more", 4);
    machine.shutdown();
    EXPECT_EQ(machine.terminationSignal(), SIGTERM);
  }
  EXPECT_EQ(fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0) << "a shared descriptor keeps its flags";
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace padout::platform::posix
