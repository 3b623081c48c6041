// The real binary's keys and signals met in the middle of a fill: the break
// key, the pause key, the printer echo, the signals that end a run, and a
// shell's job control, resizes and output that nobody reads.
// The drive is slow, so a fill lasts long enough for a key to arrive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/binary_helpers.h"
#include "tests/faultfs_mount.h"
#include "tests/mounts.h"
#include "tests/pty_screen.h"

namespace padout::tests {
namespace {

using namespace std::chrono_literals;

// Two milliseconds or more for each block of 512: the 4 MiB take over
// fifteen seconds to fill, far longer than any test here lets a fill run.
const std::vector<std::string> kSlowDrive{"--capacity", "4194304", "--delay-us", "2000"};
// Bounds on one awaited change, for a loaded machine; never a measure of
// speed.
constexpr auto kChangeLimit = kRunLimit;
// How long the count must stand still to count as stopped.
constexpr auto kSteadyFor = kRowSteadyFor;
const std::string kKeyPrompt = "Hit any key to return to system";

// The number of digits at `at`, read as a count.
std::optional<long> countAt(const std::string& text, std::size_t at) {
  std::size_t end = text.find_first_not_of("0123456789", at);
  if (end == at || end == std::string::npos || end - at > 10) return std::nullopt;
  return std::stol(text.substr(at, end - at));
}

// The count of the progress line on row 5, when the row holds one.
std::optional<long> countOnScreen(const PtyScreen& screen) {
  std::string row = screen.rowText(5);
  std::optional<long> count = countAt(row, 5);
  if (!count) return std::nullopt;
  // However wide the terminal now is.
  std::string line = progressLine(*count, 5);
  if (row.compare(0, line.size(), line) != 0 ||
      row.find_first_not_of(' ', line.size()) != std::string::npos) {
    return std::nullopt;
  }
  return count;
}

bool countPasses(const PtyScreen& screen, long floor) {
  std::optional<long> count = countOnScreen(screen);
  return count && *count > floor;
}

bool exited(const PtyScreen& screen) { return screen.hasExited(); }

bool waitUntilCountStands(PtyScreen& screen) { return waitUntilRowStands(screen, 5); }

class SlowDrive : public testing::Test {
 protected:
  explicit SlowDrive(const std::vector<std::string>& driveOptions = kSlowDrive)
      : drive_(PADOUT_FAULTFS, driveOptions) {}

  void SetUp() override {
    if (!drive_.available()) GTEST_SKIP() << drive_.reason();
  }

  std::string fillPath() const { return drive_.path() + "/" + fillName; }
  PtyOptions padoutOnDrive() const { return padoutIn(drive_.path()); }

  // Started, and under way with a few blocks written.
  void startFill(PtyScreen& screen) {
    ASSERT_TRUE(
        screen.waitFor([](const PtyScreen& s) { return countPasses(s, 2000); }, kChangeLimit))
        << screen.screenText();
  }

  // Started, then paused with Ctrl+S: the count that stands.
  std::optional<long> startPaused(PtyScreen& screen) {
    startFill(screen);
    screen.sendKeys("\x13");
    if (testing::Test::HasFatalFailure() || !waitUntilCountStands(screen)) return std::nullopt;
    return countOnScreen(screen);
  }

  // Ctrl+C, unless it was pressed already, then the key prompt answered:
  // what a break must show and leave.
  void breakAndAnswer(PtyScreen& screen, bool pressed = false) {
    if (!pressed) screen.sendKeys("\x03");
    ASSERT_TRUE(screen.waitFor(
        [](const PtyScreen& s) { return s.rowText(7) == paddedRow(kKeyPrompt); }, kChangeLimit))
        << screen.screenText();
    EXPECT_EQ(screen.rowText(6), paddedRow("*Break*"));
    std::optional<long> count = countOnScreen(screen);
    ASSERT_TRUE(count.has_value()) << screen.rowText(5);
    // Closed before the prompt, with every character handed over.
    std::string fill = fileContent(fillPath());
    EXPECT_EQ(fill.size(), static_cast<std::size_t>(*count));
    EXPECT_TRUE(allZeros(fill));

    EXPECT_FALSE(screen.waitFor(exited, 300ms)) << "ended without a key";
    answerPrompt(screen);
    // Ended by the break key's signal, so that a calling script stops too.
    EXPECT_EQ(screen.waitExit(kRunLimit), 130);
    EXPECT_EQ(screen.killedBy(), SIGINT);
    EXPECT_EQ(screen.rowText(8), std::string(80, ' '));
    expectCursorShownAt(screen, 8, 1);
    expectModesRestored(screen);
  }

  // The prompt discards keys typed before it waits, so a key that comes in
  // that moment is pressed again.
  static void answerPrompt(PtyScreen& screen) {
    if (!pressUntilExit(screen, "x")) ADD_FAILURE() << "the key prompt took no key";
  }

 private:
  FaultFsMount drive_;
};

TEST_F(SlowDrive, BreakKeyStopsTheFillAndWaitsForAKey) {
  PtyScreen screen(padoutOnDrive());
  ASSERT_NO_FATAL_FAILURE(startFill(screen));

  termios running = screen.slaveTermios();
  EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(running.c_iflag & IXON, 0u);
  EXPECT_NE(running.c_lflag & ISIG, 0u);

  ASSERT_NO_FATAL_FAILURE(breakAndAnswer(screen));
}

bool inKeyMode(const PtyScreen& screen);

// A drive that takes 60 kB a second, as SD cards and network shares do,
// with room enough that the fill is written ahead of it.
const std::vector<std::string> kPacedDrive{"--rate", "60000"};
// How soon a key or a signal is answered there: far above what a loaded
// machine adds, far below a wait for one of the writer thread's largest
// pieces on this drive (over eight seconds).
constexpr auto kAnswerWithin = 3s;

class PacedDrive : public SlowDrive {
 protected:
  PacedDrive() : SlowDrive(kPacedDrive) {}

  // How long the screen took to show what `done` waits for, kept in the
  // test's record as `what` in milliseconds.
  static PtyScreen::Clock::duration timeUntil(PtyScreen& screen,
                                              const std::function<bool(const PtyScreen&)>& done,
                                              const std::string& what) {
    auto start = PtyScreen::Clock::now();
    if (!screen.waitFor(done, kChangeLimit)) return PtyScreen::Clock::duration::max();
    auto took = PtyScreen::Clock::now() - start;
    RecordProperty(
        what, std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    return took;
  }
};

TEST_F(PacedDrive, TheCountMovesWithoutWaitingForLargePieces) {
  PtyScreen screen(padoutOnDrive());
  ASSERT_NO_FATAL_FAILURE(startFill(screen));
  for (int second = 0; second < 4; ++second) {
    std::optional<long> before = countOnScreen(screen);
    ASSERT_TRUE(before.has_value()) << screen.rowText(5);
    EXPECT_LT(timeUntil(
                  screen, [&](const PtyScreen& s) { return countPasses(s, *before); },
                  "count_moved_ms_" + std::to_string(second)),
              kAnswerWithin)
        << "the count stood at " << *before;
  }
  ASSERT_NO_FATAL_FAILURE(breakAndAnswer(screen));
}

TEST_F(PacedDrive, TheBreakKeyIsAnsweredAtOnce) {
  PtyScreen screen(padoutOnDrive());
  ASSERT_NO_FATAL_FAILURE(startFill(screen));
  screen.sendKeys("\x03");
  EXPECT_LT(timeUntil(
                screen, [](const PtyScreen& s) { return s.rowText(6) == paddedRow("*Break*"); },
                "break_shown_ms"),
            kAnswerWithin);
  ASSERT_NO_FATAL_FAILURE(breakAndAnswer(screen, true));
}

TEST_F(PacedDrive, TheStopKeyIsAnsweredAtOnce) {
  PtyScreen screen(padoutOnDrive());
  ASSERT_NO_FATAL_FAILURE(startFill(screen));
  screen.sendKeys("\x1a");
  EXPECT_LT(timeUntil(
                screen, [](const PtyScreen& s) { return s.stopped(); }, "stopped_ms"),
            kAnswerWithin);
  screen.continueInForeground();
  ASSERT_TRUE(screen.waitFor([](const PtyScreen& s) { return inKeyMode(s); }, kChangeLimit));
  ASSERT_NO_FATAL_FAILURE(breakAndAnswer(screen));
}

TEST_F(PacedDrive, ATerminationSignalEndsTheRunAtOnceWithTheCountShownWritten) {
  PtyScreen screen(padoutOnDrive());
  ASSERT_NO_FATAL_FAILURE(startFill(screen));
  auto start = PtyScreen::Clock::now();
  screen.sendSignal(SIGTERM);
  ASSERT_EQ(screen.waitExit(kRunLimit), 128 + SIGTERM);
  auto took = PtyScreen::Clock::now() - start;
  RecordProperty(
      "ended_ms",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_LT(took, kAnswerWithin);
  std::optional<long> count = countOnScreen(screen);
  ASSERT_TRUE(count.has_value()) << screen.rowText(5);
  std::string fill = fileContent(fillPath());
  EXPECT_EQ(fill.size(), static_cast<std::size_t>(*count));
  EXPECT_TRUE(allZeros(fill));
}

TEST_F(SlowDrive, PauseKeyHoldsTheCountUntilAKeyOrBreak) {
  PtyScreen screen(padoutOnDrive());
  ASSERT_NO_FATAL_FAILURE(startFill(screen));

  // Any key ends a pause; so does the break key, which then breaks nothing.
  for (const char* resume : {"x", "\x03"}) {
    SCOPED_TRACE(resume[0] == 'x' ? "resumed by a key" : "resumed by Ctrl+C");
    screen.sendKeys("\x13");
    ASSERT_TRUE(waitUntilCountStands(screen)) << "the count never stood still";
    std::optional<long> paused = countOnScreen(screen);
    ASSERT_TRUE(paused.has_value()) << screen.rowText(5);
    EXPECT_FALSE(exited(screen));

    screen.sendKeys(resume);
    EXPECT_TRUE(
        screen.waitFor([&](const PtyScreen& s) { return countPasses(s, *paused); }, kChangeLimit))
        << "the count stayed at " << *paused;
    EXPECT_EQ(screen.rowText(6), std::string(80, ' '));
  }

  ASSERT_NO_FATAL_FAILURE(breakAndAnswer(screen));
}

// What the printer receives of one step: the screen's progress line from
// column 5 on, then a line end.
std::string printedLine(long count) { return progressLine(count, 5).substr(4) + "\r\n"; }

// The count of the first printed line, when every line follows the one
// before it by one step.
std::optional<long> firstOfConsecutiveLines(const std::string& printed) {
  std::optional<long> start = countAt(printed, 1);
  if (!start) return std::nullopt;
  std::size_t at = 0;
  for (long count = *start; at < printed.size(); ++count) {
    std::string line = printedLine(count);
    if (printed.compare(at, line.size(), line) != 0) return std::nullopt;
    at += line.size();
  }
  return start;
}

std::size_t sizeOf(const std::string& path) {
  std::error_code ignored;
  std::uintmax_t size = std::filesystem::file_size(path, ignored);
  return size == static_cast<std::uintmax_t>(-1) ? 0 : static_cast<std::size_t>(size);
}

// Output to the null device gets no progress lines, but a break there is
// a break with output redirected: the fill stops with every character
// handed over, no key prompt waits, and the run ends by SIGINT, leaving
// the terminal as a run with output to a file leaves it.
TEST_F(SlowDrive, BreakWithOutputToTheNullDeviceIsABreakWithOutputToAFile) {
  TempDir outside;
  std::string screens[2];
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "to a file" : "to /dev/null");
    PtyOptions options = padoutOnDrive();
    options.stdoutTarget = StdoutTarget::File;
    options.stdoutFile = run == 0 ? outside.path() + "/log" : "/dev/null";
    std::filesystem::remove(fillPath());
    PtyScreen screen(options);
    ASSERT_TRUE(
        screen.waitFor([&](const PtyScreen&) { return sizeOf(fillPath()) > 20000; }, kChangeLimit));
    screen.sendKeys("\x03");
    EXPECT_EQ(screen.waitExit(kRunLimit), 130);
    EXPECT_EQ(screen.killedBy(), SIGINT);
    std::string fill = fileContent(fillPath());
    EXPECT_TRUE(allZeros(fill));
    if (run == 0) {
      std::string log = fileContent(options.stdoutFile);
      EXPECT_TRUE(log.ends_with(progressLine(static_cast<long>(fill.size())) + "\r\n*Break*"))
          << "the count shown last";
    }
    expectModesRestored(screen);
    screens[run] = screen.screenText();
  }
  EXPECT_EQ(screens[1], screens[0]);
}

TEST_F(SlowDrive, PrinterKeyEchoesProgressLinesUntilPressedAgain) {
  TempDir outside;
  std::string printerPath = outside.path() + "/printer";
  PtyOptions options = padoutOnDrive();
  options.env["PADOUT_PRINTER"] = printerPath;
  PtyScreen screen(options);
  ASSERT_NO_FATAL_FAILURE(startFill(screen));
  EXPECT_FALSE(std::filesystem::exists(printerPath));

  screen.sendKeys("\x10");
  ASSERT_TRUE(
      screen.waitFor([&](const PtyScreen&) { return sizeOf(printerPath) > 2000; }, kChangeLimit));
  screen.sendKeys("\x10");
  // Stopped: the printer stands still while the count goes on.
  std::size_t printedSize = sizeOf(printerPath);
  auto since = PtyScreen::Clock::now();
  ASSERT_TRUE(screen.waitFor(
      [&](const PtyScreen&) {
        if (std::size_t now = sizeOf(printerPath); now != printedSize) {
          printedSize = now;
          since = PtyScreen::Clock::now();
        }
        return PtyScreen::Clock::now() - since >= kSteadyFor;
      },
      kChangeLimit));
  std::string printed = fileContent(printerPath);
  std::optional<long> countThen = countOnScreen(screen);
  ASSERT_TRUE(countThen.has_value()) << screen.rowText(5);
  ASSERT_TRUE(screen.waitFor([&](const PtyScreen& s) { return countPasses(s, *countThen + 2000); },
                             kChangeLimit));
  EXPECT_EQ(fileContent(printerPath), printed);

  std::optional<long> firstPrinted = firstOfConsecutiveLines(printed);
  ASSERT_TRUE(firstPrinted.has_value()) << "not one line per step:\n" << printed.substr(0, 400);
  EXPECT_GT(*firstPrinted, 2000);
  EXPECT_LE(*firstPrinted, *countThen);

  ASSERT_NO_FATAL_FAILURE(breakAndAnswer(screen));
  EXPECT_EQ(fileContent(printerPath), printed);
}

class SlowDriveNoPrinter : public SlowDrive, public testing::WithParamInterface<bool> {};

TEST_P(SlowDriveNoPrinter, PrinterKeyEndsInTheFatalReport) {
  // No PADOUT_PRINTER, or a FIFO nobody reads: the printer is not ready at
  // once. The first echoed character fails with 24, and the handler's own
  // message, echoed too, fails again.
  TempDir outside;
  PtyOptions options = padoutOnDrive();
  if (GetParam()) {
    std::string fifo = outside.path() + "/printer";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    options.env["PADOUT_PRINTER"] = fifo;
  }
  PtyScreen screen(options);
  ASSERT_NO_FATAL_FAILURE(startFill(screen));
  screen.sendKeys("\x10");
  const std::string report = "Device timeout in line No line number in module PADOUT   at address ";
  ASSERT_TRUE(screen.waitFor(
      [&](const PtyScreen& s) { return s.screenText().find(kKeyPrompt) != std::string::npos; },
      kChangeLimit))
      << screen.screenText();
  EXPECT_NE(screen.screenText().find(report), std::string::npos) << screen.screenText();
  EXPECT_EQ(screen.rowText(20).substr(0, 1), "A")
      << "the message got as far as its first character";
  answerPrompt(screen);
  EXPECT_EQ(screen.waitExit(kRunLimit), 24);
  expectModesRestored(screen);
}

INSTANTIATE_TEST_SUITE_P(UnsetOrUnread, SlowDriveNoPrinter, testing::Bool(), [](const auto& info) {
  return info.param ? "FifoWithNoReader" : "Unset";
});

TEST_F(SlowDrive, PrinterThatStopsTakingGivesWayToTheBreakKey) {
  TempDir outside;
  std::string fifo = outside.path() + "/printer";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader that never reads: the FIFO fills and the echo blocks.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  PtyOptions options = padoutOnDrive();
  options.env["PADOUT_PRINTER"] = fifo;
  PtyScreen screen(options);
  ASSERT_NO_FATAL_FAILURE(startFill(screen));
  screen.sendKeys("\x10");
  ASSERT_TRUE(waitUntilCountStands(screen)) << "the echo never blocked";
  ASSERT_NO_FATAL_FAILURE(breakAndAnswer(screen));
  ::close(reader);
}

struct EndingSignal {
  int signal;
  int exitStatus;
};

void PrintTo(const EndingSignal& ending, std::ostream* out) { *out << strsignal(ending.signal); }

class SlowDriveSignal : public SlowDrive, public testing::WithParamInterface<EndingSignal> {};

TEST_P(SlowDriveSignal, EndsTheRunWithEveryCountedCharacterWritten) {
  TempDir outside;
  std::string outputPath = outside.path() + "/out";
  PtyOptions options = padoutOnDrive();
  options.stdoutTarget = StdoutTarget::File;
  options.stdoutFile = outputPath;
  PtyScreen screen(options);
  const std::size_t someLines = 3000 * progressLine(3000).size();
  ASSERT_TRUE(screen.waitFor([&](const PtyScreen&) { return sizeOf(outputPath) > someLines; },
                             kChangeLimit));

  screen.sendSignal(GetParam().signal);
  ASSERT_EQ(screen.waitExit(kRunLimit), GetParam().exitStatus);
  EXPECT_EQ(screen.killedBy(), GetParam().signal);

  std::string output = fileContent(outputPath);
  std::size_t lastLineEnd = output.rfind("\r\n");
  ASSERT_NE(lastLineEnd, std::string::npos);
  EXPECT_EQ(output.substr(lastLineEnd + 2), "*Break*");
  std::size_t lastLineStart = output.rfind("\r\n", lastLineEnd - 1) + 2;
  std::string lastLine = output.substr(lastLineStart, lastLineEnd - lastLineStart);
  std::optional<long> lastCount = countAt(lastLine, 1);
  ASSERT_TRUE(lastCount.has_value()) << lastLine;
  EXPECT_EQ(lastLine, progressLine(*lastCount));
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), *lastCount);

  std::string fill = fileContent(fillPath());
  EXPECT_EQ(fill.size(), static_cast<std::size_t>(*lastCount));
  EXPECT_TRUE(allZeros(fill));
  expectModesRestored(screen);
}

INSTANTIATE_TEST_SUITE_P(TermHangupQuit, SlowDriveSignal,
                         testing::Values(EndingSignal{SIGTERM, 143}, EndingSignal{SIGHUP, 129},
                                         EndingSignal{SIGQUIT, 131}),
                         [](const auto& info) { return sigabbrev_np(info.param.signal); });

// A drive that finds no room only as the close commits the fill (the first
// commit is the new file's, right after its create): a break or a signal
// then meets the full drive in its clean-up. The report follows "*Break*",
// and the run still ends as the caller asked, by the signal.
std::vector<std::string> slowDriveFullAtTheCommit() {
  std::vector<std::string> options = kSlowDrive;
  options.insert(options.end(), {"--fail", "fsync:2:ENOSPC"});
  return options;
}

class SlowDriveFullAtTheCommit : public SlowDrive,
                                 public testing::WithParamInterface<EndingSignal> {
 protected:
  SlowDriveFullAtTheCommit() : SlowDrive(slowDriveFullAtTheCommit()) {}
};

TEST_P(SlowDriveFullAtTheCommit, ReportsTheFullDriveThenEndsByTheSignal) {
  const int signal = GetParam().signal;
  PtyScreen screen(padoutOnDrive());
  ASSERT_NO_FATAL_FAILURE(startFill(screen));
  if (signal == SIGINT) {
    screen.sendKeys("\x03");
  } else {
    screen.sendSignal(signal);
  }
  const std::string report = "Disk full in line No line number in module PADOUT   at address ";
  ASSERT_TRUE(screen.waitFor(
      [&](const PtyScreen& s) { return s.rowText(7).starts_with(report) || s.hasExited(); },
      kChangeLimit))
      << screen.screenText();
  EXPECT_EQ(screen.rowText(6), paddedRow("*Break*"));
  EXPECT_TRUE(screen.rowText(7).starts_with(report)) << screen.screenText();
  if (signal == SIGINT) {
    ASSERT_TRUE(screen.waitFor(
        [](const PtyScreen& s) { return s.rowText(9) == paddedRow(kKeyPrompt); }, kChangeLimit))
        << screen.screenText();
    answerPrompt(screen);
  }
  EXPECT_EQ(screen.waitExit(kRunLimit), GetParam().exitStatus);
  EXPECT_EQ(screen.killedBy(), signal);
  expectModesRestored(screen);
}

INSTANTIATE_TEST_SUITE_P(BreakKeyTermHangup, SlowDriveFullAtTheCommit,
                         testing::Values(EndingSignal{SIGINT, 130}, EndingSignal{SIGTERM, 143},
                                         EndingSignal{SIGHUP, 129}),
                         [](const auto& info) { return sigabbrev_np(info.param.signal); });

// On the terminal: ended by a signal, the screen shows the last count and
// the shell's next line comes below "*Break*"; a crash puts the terminal
// back and dies by its signal.
class SlowDriveEndOnTerminal : public SlowDrive,
                               public testing::WithParamInterface<EndingSignal> {};

TEST_P(SlowDriveEndOnTerminal, LeavesTheTerminalAsFound) {
  PtyScreen screen(padoutOnDrive());
  ASSERT_NO_FATAL_FAILURE(startFill(screen));
  screen.sendSignal(GetParam().signal);
  ASSERT_EQ(screen.waitExit(kRunLimit), GetParam().exitStatus);
  EXPECT_EQ(screen.killedBy(), GetParam().signal);
  expectModesRestored(screen);
  EXPECT_TRUE(screen.cursor().visible);
  std::string fill = fileContent(fillPath());
  EXPECT_TRUE(allZeros(fill));
  std::optional<long> count = countOnScreen(screen);
  ASSERT_TRUE(count.has_value()) << screen.rowText(5);
  int signal = GetParam().signal;
  // A crash: what was held for the file is lost with the process.
  if (signal == SIGSEGV || signal == SIGBUS || signal == SIGABRT) return;
  EXPECT_EQ(fill.size(), static_cast<std::size_t>(*count));
  EXPECT_EQ(screen.rowText(6), paddedRow("*Break*"));
  expectCursorShownAt(screen, 7, 1);
}

INSTANTIATE_TEST_SUITE_P(EndingAndCrashing, SlowDriveEndOnTerminal,
                         testing::Values(EndingSignal{SIGTERM, 143}, EndingSignal{SIGQUIT, 131},
                                         EndingSignal{SIGSEGV, 128 + SIGSEGV},
                                         EndingSignal{SIGBUS, 128 + SIGBUS},
                                         EndingSignal{SIGABRT, 128 + SIGABRT}),
                         [](const auto& info) { return sigabbrev_np(info.param.signal); });

bool modesAsFound(const PtyScreen& screen) {
  termios now = screen.slaveTermios();
  const termios& found = screen.startTermios();
  return now.c_iflag == found.c_iflag && now.c_lflag == found.c_lflag &&
         std::memcmp(now.c_cc, found.c_cc, sizeof now.c_cc) == 0;
}

bool inKeyMode(const PtyScreen& screen) {
  termios now = screen.slaveTermios();
  return (now.c_lflag & (ICANON | ECHO)) == 0 && (now.c_iflag & IXON) == 0 &&
         (now.c_lflag & ISIG) != 0;
}

// Standard output a pipe that nobody reads: the run blocks writing it, and
// still ends at once as the key or signal asks.
struct Ending {
  const char* name;
  int signal;  // 0: the break key
  int exitStatus;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class SlowDriveUnreadPipe : public SlowDrive, public testing::WithParamInterface<Ending> {
 protected:
  static PtyOptions unreadPipe(PtyOptions options) {
    options.stdoutTarget = StdoutTarget::Pipe;
    options.pipeNeverRead = true;
    return options;
  }
  // Blocked: the fill file stops growing once the pipe is full. Its size
  // then.
  std::size_t waitUntilBlocked(PtyScreen& screen) {
    std::size_t size = 0;
    auto since = PtyScreen::Clock::now();
    EXPECT_TRUE(screen.waitFor(
        [&](const PtyScreen&) {
          if (std::size_t now = sizeOf(fillPath()); now != size) {
            size = now;
            since = PtyScreen::Clock::now();
          }
          return size > 0 && PtyScreen::Clock::now() - since >= kSteadyFor;
        },
        kChangeLimit));
    return size;
  }
};

TEST_F(SlowDriveUnreadPipe, StopsAndGoesOnWhileBlocked) {
  PtyScreen screen(unreadPipe(padoutOnDrive()));
  waitUntilBlocked(screen);
  screen.sendKeys("\x1a");
  ASSERT_TRUE(screen.waitFor([](const PtyScreen& s) { return s.stopped(); }, kChangeLimit));
  expectModesRestored(screen);
  EXPECT_TRUE(screen.cursor().visible);
  screen.continueInForeground();
  ASSERT_TRUE(screen.waitFor([](const PtyScreen& s) { return inKeyMode(s); }, kChangeLimit));
  screen.sendSignal(SIGTERM);
  EXPECT_EQ(screen.waitExit(kChangeLimit), 143);
  EXPECT_EQ(screen.killedBy(), SIGTERM);
  expectModesRestored(screen);
}

TEST_P(SlowDriveUnreadPipe, EndsThoughThePipeIsNeverRead) {
  PtyScreen screen(unreadPipe(padoutOnDrive()));
  std::size_t size = waitUntilBlocked(screen);
  if (GetParam().signal == 0) {
    screen.sendKeys("\x03");
  } else {
    screen.sendSignal(GetParam().signal);
  }
  EXPECT_EQ(screen.waitExit(kChangeLimit), GetParam().exitStatus);
  EXPECT_EQ(screen.killedBy(), GetParam().signal == 0 ? SIGINT : GetParam().signal);
  // The file held what was written ahead as well, at most two of the
  // writer thread's largest pieces; the close cut that away.
  std::string fill = fileContent(fillPath());
  EXPECT_GE(fill.size() + (std::size_t{1} << 20), size);
  EXPECT_GT(fill.size(), 0u);
  EXPECT_TRUE(allZeros(fill));
  expectModesRestored(screen);
}

INSTANTIATE_TEST_SUITE_P(KeyOrSignal, SlowDriveUnreadPipe,
                         testing::Values(Ending{"BreakKey", 0, 130}, Ending{"Term", SIGTERM, 143},
                                         Ending{"Hangup", SIGHUP, 129},
                                         Ending{"Quit", SIGQUIT, 131}),
                         [](const auto& info) { return info.param.name; });

// Every row but the progress line blank, as the grid holds them.
bool onlyTheProgressLine(const PtyScreen& screen, int rows) {
  if (!countOnScreen(screen)) return false;
  for (int row = 1; row <= rows; ++row) {
    if (row != 5 && screen.rowText(row).find_first_not_of(' ') != std::string::npos) return false;
  }
  return true;
}

TEST_F(SlowDrive, StopAndContinueDuringAPauseGiveTheTerminalBackAndTakeItAgain) {
  PtyScreen screen(padoutOnDrive());
  std::optional<long> paused = startPaused(screen);
  ASSERT_TRUE(paused.has_value()) << screen.screenText();

  screen.sendKeys("\x1a");  // Ctrl+Z
  ASSERT_TRUE(screen.waitFor([](const PtyScreen& s) { return s.stopped(); }, kChangeLimit));
  EXPECT_TRUE(modesAsFound(screen));
  expectCursorShownAt(screen, 6, 1);
  // What a shell shows while the job stands.
  screen.printOnTerminal("\r\n[1]+  Stopped                 padout\r\n$ fg\r\npadout\r\n");

  screen.continueInForeground();
  ASSERT_TRUE(screen.waitFor(
      [](const PtyScreen& s) { return !s.stopped() && onlyTheProgressLine(s, 25); }, kChangeLimit))
      << screen.screenText();
  EXPECT_TRUE(inKeyMode(screen));
  EXPECT_FALSE(screen.cursor().visible);
  EXPECT_EQ(countOnScreen(screen), paused) << "still paused";

  // Keys work as before the stop, and nothing is echoed.
  screen.sendKeys("x");
  ASSERT_TRUE(
      screen.waitFor([&](const PtyScreen& s) { return countPasses(s, *paused); }, kChangeLimit));
  screen.sendKeys("\x13");
  ASSERT_TRUE(waitUntilCountStands(screen));
  screen.sendKeys("\x03");  // ends the pause
  std::optional<long> resumed = countOnScreen(screen);
  ASSERT_TRUE(resumed.has_value());
  ASSERT_TRUE(
      screen.waitFor([&](const PtyScreen& s) { return countPasses(s, *resumed); }, kChangeLimit));
  ASSERT_NO_FATAL_FAILURE(breakAndAnswer(screen));
}

TEST_F(SlowDrive, StoppedAndSentToTheBackgroundItRunsOnWithoutTouchingTheModes) {
  PtyScreen screen(padoutOnDrive());
  ASSERT_NO_FATAL_FAILURE(startFill(screen));
  screen.sendKeys("\x1a");
  ASSERT_TRUE(screen.waitFor([](const PtyScreen& s) { return s.stopped(); }, kChangeLimit));
  std::optional<long> stoppedAt = countOnScreen(screen);
  ASSERT_TRUE(stoppedAt.has_value());

  screen.continueInBackground();
  ASSERT_TRUE(screen.waitFor(
      [&](const PtyScreen& s) { return !s.stopped() && countPasses(s, *stoppedAt + 2000); },
      kChangeLimit))
      << "a background run draws on";
  EXPECT_TRUE(modesAsFound(screen));
  EXPECT_FALSE(screen.stopped());

  screen.continueInForeground();
  ASSERT_TRUE(screen.waitFor([](const PtyScreen& s) { return inKeyMode(s); }, kChangeLimit));
  ASSERT_NO_FATAL_FAILURE(breakAndAnswer(screen));
}

TEST_F(SlowDrive, ResizeDuringAPauseRepaintsTheWholeScreenWithinTheNewSize) {
  PtyScreen screen(padoutOnDrive());
  std::optional<long> paused = startPaused(screen);
  ASSERT_TRUE(paused.has_value()) << screen.screenText();

  // What a terminal shows after reflowing its lines: anything.
  std::string garbage = "\x1b[H";
  for (int row = 0; row < 25; ++row) garbage += std::string(79, '#') + "\r\n";
  for (auto [rows, cols] : {std::pair{15, 50}, std::pair{25, 80}}) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
    screen.printOnTerminal(garbage);
    screen.resize(rows, cols);
    EXPECT_TRUE(screen.waitFor(
        [rows = rows](const PtyScreen& s) { return onlyTheProgressLine(s, rows); }, kChangeLimit))
        << screen.screenText();
    EXPECT_EQ(countOnScreen(screen), paused);
  }
  screen.sendKeys("x");
  ASSERT_TRUE(
      screen.waitFor([&](const PtyScreen& s) { return countPasses(s, *paused); }, kChangeLimit));
  ASSERT_NO_FATAL_FAILURE(breakAndAnswer(screen));
}

// One key press as real terminals send it.
struct TerminalKey {
  const char* name;
  std::string bytes;
};

void PrintTo(const TerminalKey& key, std::ostream* out) { *out << key.name; }

const std::vector<TerminalKey> kWholeKeys = {
    {"XtermUp", "\x1b[A"},
    {"XtermF1", "\x1bOP"},
    {"XtermCtrlUp", "\x1b[1;5A"},
    {"XtermCtrlF5", "\x1b[15;5~"},
    {"XtermShiftF1", "\x1b[1;2P"},
    {"LinuxF1", "\x1b[[A"},
    {"LinuxHome", "\x1b[1~"},
    {"LinuxInsert", "\x1b[2~"},
    {"RxvtShiftUp", "\x1b[a"},
    {"RxvtAltUp", "\x1b\x1b[A"},
    {"RxvtCtrlInsert", "\x1b[2^"},
    {"Utf8TwoBytes", "\xc3\xa9"},
    {"Utf8ThreeBytes", "\xe2\x82\xac"},
    {"LoneEscape", "\x1b"},
};

class SlowDriveKeyPrompt : public SlowDrive, public testing::WithParamInterface<TerminalKey> {};

TEST_P(SlowDriveKeyPrompt, TakesOneWholeKeyAndLeavesTheNextForTheShell) {
  const std::string& key = GetParam().bytes;
  PtyScreen screen(padoutOnDrive());
  ASSERT_NO_FATAL_FAILURE(startFill(screen));
  screen.sendKeys("\x03");
  ASSERT_TRUE(screen.waitFor(
      [](const PtyScreen& s) { return s.rowText(7) == paddedRow(kKeyPrompt); }, kChangeLimit));
  // Most likely past the moment the prompt discards what was typed before
  // it, so that the requests meet the wait for a key.
  EXPECT_FALSE(screen.waitFor(exited, 300ms));
  // The pause, echo and break keys are requests, not the key waited for.
  screen.sendKeys("\x13\x10\x03");
  // Read, by the discard or by the wait: the key comes after the discard.
  ASSERT_TRUE(
      screen.waitFor([](const PtyScreen& s) { return s.unreadInputSize() == 0; }, kChangeLimit));
  EXPECT_FALSE(screen.waitFor(exited, 300ms)) << "a request answered the prompt";
  // A lone Esc has nothing after it; any other key is followed by the
  // shell's next key.
  bool alone = key == "\x1b";
  screen.sendKeys(alone ? key : key + "z");
  ASSERT_EQ(screen.waitExit(kChangeLimit), 130);
  EXPECT_EQ(screen.unreadInput(), alone ? "" : "z");
  expectModesRestored(screen);
}

INSTANTIATE_TEST_SUITE_P(XtermLinuxRxvt, SlowDriveKeyPrompt, testing::ValuesIn(kWholeKeys),
                         [](const auto& info) { return info.param.name; });

TEST_F(SlowDrive, PauseGoesOnThroughInsertAndEndsAtAnyOtherWholeKey) {
  PtyScreen screen(padoutOnDrive());
  std::optional<long> paused = startPaused(screen);
  ASSERT_TRUE(paused.has_value()) << screen.screenText();
  for (const TerminalKey& insert :
       {TerminalKey{"XtermInsert", "\x1b[2~"}, TerminalKey{"XtermCtrlInsert", "\x1b[2;5~"},
        TerminalKey{"RxvtCtrlInsert", "\x1b[2^"}, TerminalKey{"RxvtShiftInsert", "\x1b[2$"},
        TerminalKey{"RxvtAltInsert", "\x1b\x1b[2~"}}) {
    screen.sendKeys(insert.bytes);
    ASSERT_TRUE(waitUntilCountStands(screen));
    EXPECT_EQ(countOnScreen(screen), paused) << insert.name << " ended the pause";
  }
  // A few, so the fill is still under way at the end.
  for (const TerminalKey& key :
       {kWholeKeys[3], kWholeKeys[5], kWholeKeys[9], kWholeKeys[12], kWholeKeys[13]}) {
    SCOPED_TRACE(key.name);
    screen.sendKeys(key.bytes);
    ASSERT_TRUE(
        screen.waitFor([&](const PtyScreen& s) { return countPasses(s, *paused); }, kChangeLimit));
    screen.sendKeys("\x13");
    ASSERT_TRUE(waitUntilCountStands(screen));
    paused = countOnScreen(screen);
    ASSERT_TRUE(paused.has_value()) << screen.rowText(5);
  }
  // Running again, so the break key breaks.
  screen.sendKeys("x");
  ASSERT_TRUE(
      screen.waitFor([&](const PtyScreen& s) { return countPasses(s, *paused); }, kChangeLimit));
  ASSERT_NO_FATAL_FAILURE(breakAndAnswer(screen));
}

// Standard input from /dev/null: keys are not read, the terminal keeps its
// own flow control, and its echo must not write into the screen.
class SlowDriveKeysNotRead : public SlowDrive {
 protected:
  PtyOptions keysNotRead() const {
    PtyOptions options = padoutOnDrive();
    options.stdinFromNull = true;
    return options;
  }
  // The last screen: the count on row 5 is the file's size, "*Break*" below.
  void expectLastScreen(const PtyScreen& screen) {
    std::optional<long> count = countOnScreen(screen);
    ASSERT_TRUE(count.has_value()) << screen.rowText(5);
    EXPECT_EQ(sizeOf(fillPath()), static_cast<std::size_t>(*count));
    EXPECT_EQ(screen.rowText(6), paddedRow("*Break*"));
    expectModesRestored(screen);
  }
};

TEST_F(SlowDriveKeysNotRead, EchoIsOffWhileTheRunDrawsAndPutBackAfter) {
  PtyScreen screen(keysNotRead());
  ASSERT_NO_FATAL_FAILURE(startFill(screen));
  termios running = screen.slaveTermios();
  EXPECT_EQ(running.c_lflag & ECHO, 0u);
  EXPECT_EQ(running.c_lflag & ICANON, screen.startTermios().c_lflag & ICANON);
  EXPECT_EQ(running.c_iflag, screen.startTermios().c_iflag);
  screen.sendKeys("\x03");
  ASSERT_EQ(screen.waitExit(kRunLimit), 130);
  expectLastScreen(screen);
}

TEST_F(SlowDriveKeysNotRead, HeldUpTerminalThatGivesWayEndsOnAWholeLastFrame) {
  PtyScreen screen(keysNotRead());
  ASSERT_NO_FATAL_FAILURE(startFill(screen));
  screen.sendKeys("\x13");  // the terminal's own stop
  ASSERT_TRUE(waitUntilCountStands(screen));
  screen.sendKeys("\x03");
  screen.waitFor(exited, 300ms);
  screen.sendKeys("\x11");  // and start
  ASSERT_EQ(screen.waitExit(kRunLimit), 130);
  expectLastScreen(screen);
}

// Terminals smaller and larger than the grid, the cursor on the last row at
// start: each message and key prompt is on the screen, and the shell's next
// line comes below it.
struct TerminalSize {
  int rows;
  int cols;
};

struct SizedRun {
  const char* name;
  std::vector<std::string> args;
  enum class Then { nothing, breakKey, printerKey } then;
  std::vector<std::string> shown;  // in this order on the screen
  int exitStatus;
};

void PrintTo(const SizedRun& run, std::ostream* out) { *out << run.name; }

class SlowDriveOnTerminalOfSize
    : public SlowDrive,
      public testing::WithParamInterface<std::tuple<TerminalSize, SizedRun>> {
 protected:
  // The rows run together as the terminal wraps them; the 1-based row where
  // `text` ends, after `from`, or 0.
  static int rowEnding(const PtyScreen& screen, int cols, const std::string& text,
                       std::size_t& from) {
    std::string joined = screen.screenText();
    joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
    std::size_t at = joined.find(text, from);
    if (at == std::string::npos) return 0;
    from = at + text.size();
    return static_cast<int>((from - 1) / cols) + 1;
  }
};

TEST_P(SlowDriveOnTerminalOfSize, ShowsEveryMessageAndTheShellGoesBelow) {
  const auto& [size, run] = GetParam();
  PtyOptions options = padoutOnDrive();
  options.rows = size.rows;
  options.cols = size.cols;
  options.args = run.args;
  options.prePrinted = std::string(static_cast<std::size_t>(size.rows), '\n') + "$ padout";
  PtyScreen screen(options);
  if (run.then != SizedRun::Then::nothing) {
    ASSERT_TRUE(
        screen.waitFor([&](const PtyScreen&) { return sizeOf(fillPath()) > 2000; }, kChangeLimit));
    screen.sendKeys(run.then == SizedRun::Then::breakKey ? "\x03" : "\x10");
    ASSERT_TRUE(screen.waitFor(std::regex(kKeyPrompt), kChangeLimit)) << screen.screenText();
    EXPECT_FALSE(screen.waitFor(exited, 200ms)) << "ended without a key";
    answerPrompt(screen);
  }
  ASSERT_EQ(screen.waitExit(kRunLimit), run.exitStatus);
  screen.printOnTerminal("$ next command\r\n");
  screen.waitFor(std::regex("next command"), kChangeLimit);
  std::size_t from = 0;
  int lastRow = 0;
  for (const std::string& text : run.shown) {
    int row = rowEnding(screen, size.cols, text, from);
    EXPECT_GT(row, 0) << "not on the screen, or out of order: " << text << "\n"
                      << screen.screenText();
    lastRow = row;
  }
  EXPECT_GT(rowEnding(screen, size.cols, "$ next command", from), lastRow) << screen.screenText();
  expectModesRestored(screen);
}

const std::string kFatalReport =
    "Device timeout in line No line number in module PADOUT   at address ";

INSTANTIATE_TEST_SUITE_P(
    SmallAndLarge, SlowDriveOnTerminalOfSize,
    testing::Combine(
        testing::Values(TerminalSize{24, 80}, TerminalSize{10, 40}, TerminalSize{50, 132}),
        testing::Values(
            SizedRun{"QuietBreak", {"/S"}, SizedRun::Then::breakKey, {"*Break*", kKeyPrompt}, 130},
            SizedRun{"UnmappedDrive", {"/D:Q"}, SizedRun::Then::nothing, {"Invalid Drive"}, 76},
            SizedRun{"FatalReport", {}, SizedRun::Then::printerKey, {kFatalReport, kKeyPrompt}, 24},
            SizedRun{"Help",
                     {"/?"},
                     SizedRun::Then::nothing,
                     {"or read the manual page: man padout"},
                     0})),
    [](const auto& info) {
      const TerminalSize& size = std::get<0>(info.param);
      return std::to_string(size.cols) + "x" + std::to_string(size.rows) +
             std::get<1>(info.param).name;
    });

// Started with `&`: the run draws, but never takes the terminal, so it is
// never stopped for it, and it ends by itself.
struct BackgroundStart {
  const char* name;
  bool redirected;  // standard input from /dev/null, output to a file
};

void PrintTo(const BackgroundStart& start, std::ostream* out) { *out << start.name; }

class SlowDriveInBackground : public SlowDrive,
                              public testing::WithParamInterface<BackgroundStart> {};

TEST_P(SlowDriveInBackground, NeverStopsItselfAndEndsByItself) {
  TempDir outside;
  PtyOptions options = padoutOnDrive();
  options.args = {"/N:300000"};
  options.inBackground = true;
  if (GetParam().redirected) {
    options.stdinFromNull = true;
    options.stdoutTarget = StdoutTarget::File;
    options.stdoutFile = outside.path() + "/log";
  }
  PtyScreen screen(options);
  bool everStopped = false;
  bool modesTouched = false;
  screen.waitFor(
      [&](const PtyScreen& s) {
        everStopped = everStopped || s.stopped();
        modesTouched = modesTouched || !modesAsFound(s);
        return s.hasExited() || everStopped;
      },
      kRunLimit);
  EXPECT_FALSE(everStopped);
  EXPECT_FALSE(modesTouched);
  ASSERT_EQ(screen.waitExit(kRunLimit), 0);
  EXPECT_EQ(sizeOf(fillPath()), 300000u);
  if (GetParam().redirected) {
    std::string log = fileContent(options.stdoutFile);
    const std::string last = " 300000  bytes\r\n";
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
  } else {
    EXPECT_EQ(screen.rowText(5), paddedRow("     300000  bytes"));
  }
}

INSTANTIATE_TEST_SUITE_P(RedirectedOrNot, SlowDriveInBackground,
                         testing::Values(BackgroundStart{"OnTheTerminal", false},
                                         BackgroundStart{"Redirected", true}),
                         [](const auto& info) { return info.param.name; });

// A drive whose pace changes under a run written ahead at its first pace:
// one that drops from fast to 60 kB a second, as a card does whose cache is
// used up, and one whose write hangs for longer than any answer here may
// take. A key or a signal is answered within a frame or two of the program
// being scheduled; the bound leaves a loaded machine its margin.
constexpr auto kChangedDriveAnswer = 1500ms;
constexpr long kSlowFrom = 8L << 20;
constexpr long kHangAt = 4L << 20;
const std::string kDiskNotReady = "Disk not ready";

struct ChangedDrive {
  const char* name;
  std::vector<std::string> options;
  enum class Then { breakKey, stopKey, termination, secondBreak } then;
};

const ChangedDrive::Then kBreak = ChangedDrive::Then::breakKey;
const ChangedDrive::Then kStop = ChangedDrive::Then::stopKey;
const ChangedDrive::Then kTerm = ChangedDrive::Then::termination;
const ChangedDrive::Then kTwice = ChangedDrive::Then::secondBreak;

bool slowsDown(const ChangedDrive& drive) { return drive.options.front() == "--slow-at"; }

class ChangedDriveRun : public SlowDrive, public testing::WithParamInterface<ChangedDrive> {
 protected:
  ChangedDriveRun() : SlowDrive(GetParam().options) {}

  // The pace changed under the run: the count passed the byte where the
  // drive slows down, or stands just short of the write that hangs.
  void startUntilChanged(PtyScreen& screen) {
    if (slowsDown(GetParam())) {
      ASSERT_TRUE(
          screen.waitFor([](const PtyScreen& s) { return countPasses(s, kSlowFrom); }, kRunLimit))
          << screen.screenText();
      return;
    }
    ASSERT_TRUE(screen.waitFor(
        [](const PtyScreen& s) { return countPasses(s, kHangAt - (1L << 20)); }, kRunLimit))
        << screen.screenText();
    ASSERT_TRUE(waitUntilCountStands(screen)) << screen.screenText();
    std::optional<long> count = countOnScreen(screen);
    ASSERT_TRUE(count && *count <= kHangAt) << screen.rowText(5);
  }

  // Waits for `done` within the answer's bound, the time kept in the
  // test's record as `what` in milliseconds.
  static void expectAnswered(PtyScreen& screen, const std::function<bool(const PtyScreen&)>& done,
                             const std::string& what) {
    auto start = PtyScreen::Clock::now();
    bool answered = screen.waitFor(done, kChangedDriveAnswer);
    auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(PtyScreen::Clock::now() - start);
    RecordProperty(what, std::to_string(took.count()));
    EXPECT_TRUE(answered) << what << " after " << took.count() << " ms\n" << screen.screenText();
  }

  void expectBreakShown(PtyScreen& screen) {
    screen.sendKeys("\x03");
    expectAnswered(
        screen, [](const PtyScreen& s) { return s.rowText(6) == paddedRow("*Break*"); },
        "break_shown_ms");
  }
};

TEST_P(ChangedDriveRun, AnswersKeysAndSignalsAtOnceWithTheCountShownWritten) {
  PtyScreen screen(padoutOnDrive());
  ASSERT_NO_FATAL_FAILURE(startUntilChanged(screen));
  switch (GetParam().then) {
    case kBreak:
      expectBreakShown(screen);
      ASSERT_NO_FATAL_FAILURE(breakAndAnswer(screen, true));
      break;
    case kStop:
      screen.sendKeys("\x1a");
      if (slowsDown(GetParam())) {
        expectAnswered(
            screen, [](const PtyScreen& s) { return s.stopped(); }, "stopped_ms");
        EXPECT_TRUE(modesAsFound(screen));
      } else {
        // The writer thread, inside the write the drive holds, stops only
        // once the write returns; the terminal is given back at once.
        expectAnswered(screen, modesAsFound, "terminal_given_back_ms");
        ASSERT_TRUE(screen.waitFor([](const PtyScreen& s) { return s.stopped(); }, kRunLimit));
      }
      screen.continueInForeground();
      ASSERT_TRUE(screen.waitFor([](const PtyScreen& s) { return inKeyMode(s); }, kChangeLimit));
      expectBreakShown(screen);
      ASSERT_NO_FATAL_FAILURE(breakAndAnswer(screen, true));
      break;
    case kTerm: {
      screen.sendSignal(SIGTERM);
      // The drive that slowed down takes what the run was answered within
      // the bound; the one that hangs is waited for, with the break shown.
      if (slowsDown(GetParam())) {
        expectAnswered(screen, exited, "ended_ms");
      } else {
        expectAnswered(
            screen, [](const PtyScreen& s) { return s.rowText(6) == paddedRow("*Break*"); },
            "break_shown_ms");
      }
      ASSERT_EQ(screen.waitExit(kRunLimit), 128 + SIGTERM);
      std::optional<long> count = countOnScreen(screen);
      ASSERT_TRUE(count.has_value()) << screen.rowText(5);
      std::string fill = fileContent(fillPath());
      EXPECT_EQ(fill.size(), static_cast<std::size_t>(*count));
      EXPECT_TRUE(allZeros(fill));
      break;
    }
    case kTwice:
      // The close waits for the drive; a second break gives it up, said on
      // the screen as the drive that is not ready, and the run ends as the
      // break asked, without waiting for the drive any more.
      expectBreakShown(screen);
      screen.sendKeys("\x03");
      expectAnswered(
          screen,
          [](const PtyScreen& s) {
            std::string shown = s.screenText();
            std::size_t message = shown.find(kDiskNotReady);
            return message != std::string::npos &&
                   shown.find(kKeyPrompt, message) != std::string::npos;
          },
          "given_up_ms");
      answerPrompt(screen);
      EXPECT_EQ(screen.waitExit(kRunLimit), 130);
      EXPECT_EQ(screen.killedBy(), SIGINT);
      EXPECT_TRUE(allZeros(fileContent(fillPath())));
      break;
  }
}

// Fast for the first 8 MiB, so that the pieces under way are the largest.
const std::vector<std::string> kSlowsDown{"--slow-at", std::to_string(kSlowFrom) + ":60000"};
const std::vector<std::string> kHangs{"--hang-at", std::to_string(kHangAt) + ":6"};

INSTANTIATE_TEST_SUITE_P(SlowsDownOrHangs, ChangedDriveRun,
                         testing::Values(ChangedDrive{"SlowsDownBreakKey", kSlowsDown, kBreak},
                                         ChangedDrive{"SlowsDownStopKey", kSlowsDown, kStop},
                                         ChangedDrive{"SlowsDownTerminated", kSlowsDown, kTerm},
                                         ChangedDrive{"HangsBreakKey", kHangs, kBreak},
                                         ChangedDrive{"HangsStopKey", kHangs, kStop},
                                         ChangedDrive{"HangsTerminated", kHangs, kTerm},
                                         ChangedDrive{"HangsBreakKeyTwice", kHangs, kTwice}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace padout::tests
