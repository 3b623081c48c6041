// The real binary's keys and signals met in the middle of a fill: the break
// key, the pause key, the printer echo, and the signals that end a run.
// The drive is slow, so a fill lasts long enough for a key to arrive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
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
// Bounds on one awaited change; never a measure of speed.
constexpr auto kChangeLimit = 10s;
// How long the count must stand still to count as stopped.
constexpr auto kSteadyFor = 400ms;
const std::string kKeyPrompt = "Hit any key to return to system";

// The number of digits at `at`, read as a count.
std::optional<long> countAt(const std::string &text, std::size_t at) {
  std::size_t end = text.find_first_not_of("0123456789", at);
  if (end == at || end == std::string::npos || end - at > 10) return std::nullopt;
  return std::stol(text.substr(at, end - at));
}

// The count of the progress line on row 5, when the row holds one.
std::optional<long> countOnScreen(const PtyScreen &screen) {
  std::string row = screen.rowText(5);
  std::optional<long> count = countAt(row, 5);
  if (!count || row != paddedRow(progressLine(*count, 5))) return std::nullopt;
  return count;
}

bool countPasses(const PtyScreen &screen, long floor) {
  std::optional<long> count = countOnScreen(screen);
  return count && *count > floor;
}

// Without reaping it, so that PtyScreen still collects the status.
bool exited(const PtyScreen &screen) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(screen.pid()), &info, WEXITED | WNOHANG | WNOWAIT) ==
             0 &&
         info.si_pid != 0;
}

// Waits until row 5 has not changed for `kSteadyFor`.
bool waitUntilCountStands(PtyScreen &screen) {
  std::string last = screen.rowText(5);
  auto since = PtyScreen::Clock::now();
  return screen.waitFor(
      [&](const PtyScreen &now) {
        std::string row = now.rowText(5);
        if (row != last) {
          last = row;
          since = PtyScreen::Clock::now();
        }
        return PtyScreen::Clock::now() - since >= kSteadyFor;
      },
      kChangeLimit);
}

class SlowDrive : public testing::Test {
 protected:
  void SetUp() override {
    if (!drive_.available()) GTEST_SKIP() << drive_.reason();
  }

  std::string fillPath() const { return drive_.path() + "/" + kFillName; }
  PtyOptions padoutOnDrive() const { return padoutIn(drive_.path()); }

  // Started, and under way with a few blocks written.
  void startFill(PtyScreen &screen) {
    ASSERT_TRUE(
        screen.waitFor([](const PtyScreen &s) { return countPasses(s, 2000); }, kChangeLimit))
        << screen.screenText();
  }

  // Ctrl+C, then the key prompt answered: what a break must show and leave.
  void breakAndAnswer(PtyScreen &screen) {
    screen.sendKeys("\x03");
    ASSERT_TRUE(screen.waitFor(
        [](const PtyScreen &s) { return s.rowText(7) == paddedRow(kKeyPrompt); }, kChangeLimit))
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
    EXPECT_EQ(screen.waitExit(kRunLimit), 130);
    EXPECT_EQ(screen.rowText(8), std::string(80, ' '));
    expectCursorShownAt(screen, 8, 1);
    expectModesRestored(screen);
  }

  // The prompt discards keys typed before it waits, so a key that comes in
  // that moment is pressed again.
  static void answerPrompt(PtyScreen &screen) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      screen.sendKeys("x");
      if (screen.waitFor(exited, 2s)) return;
    }
    ADD_FAILURE() << "the key prompt took no key";
  }

 private:
  FaultFsMount drive_{PADOUT_FAULTFS, kSlowDrive};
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

TEST_F(SlowDrive, PauseKeyHoldsTheCountUntilAKeyOrBreak) {
  PtyScreen screen(padoutOnDrive());
  ASSERT_NO_FATAL_FAILURE(startFill(screen));

  // Any key ends a pause; so does the break key, which then breaks nothing.
  for (const char *resume : {"x", "\x03"}) {
    SCOPED_TRACE(resume[0] == 'x' ? "resumed by a key" : "resumed by Ctrl+C");
    screen.sendKeys("\x13");
    ASSERT_TRUE(waitUntilCountStands(screen)) << "the count never stood still";
    std::optional<long> paused = countOnScreen(screen);
    ASSERT_TRUE(paused.has_value()) << screen.rowText(5);
    EXPECT_FALSE(exited(screen));

    screen.sendKeys(resume);
    EXPECT_TRUE(
        screen.waitFor([&](const PtyScreen &s) { return countPasses(s, *paused); }, kChangeLimit))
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
std::optional<long> firstOfConsecutiveLines(const std::string &printed) {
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

std::size_t sizeOf(const std::string &path) {
  std::error_code ignored;
  std::uintmax_t size = std::filesystem::file_size(path, ignored);
  return size == static_cast<std::uintmax_t>(-1) ? 0 : static_cast<std::size_t>(size);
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
      screen.waitFor([&](const PtyScreen &) { return sizeOf(printerPath) > 2000; }, kChangeLimit));
  screen.sendKeys("\x10");
  // Stopped: the printer stands still while the count goes on.
  std::size_t printedSize = sizeOf(printerPath);
  auto since = PtyScreen::Clock::now();
  ASSERT_TRUE(screen.waitFor(
      [&](const PtyScreen &) {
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
  ASSERT_TRUE(screen.waitFor([&](const PtyScreen &s) { return countPasses(s, *countThen + 2000); },
                             kChangeLimit));
  EXPECT_EQ(fileContent(printerPath), printed);

  std::optional<long> firstPrinted = firstOfConsecutiveLines(printed);
  ASSERT_TRUE(firstPrinted.has_value()) << "not one line per step:\n" << printed.substr(0, 400);
  EXPECT_GT(*firstPrinted, 2000);
  EXPECT_LE(*firstPrinted, *countThen);

  ASSERT_NO_FATAL_FAILURE(breakAndAnswer(screen));
  EXPECT_EQ(fileContent(printerPath), printed);
}

TEST_F(SlowDrive, PrinterKeyWithNoPrinterEndsInTheFatalReport) {
  // No PADOUT_PRINTER: the printer is not ready. The first echoed character
  // fails with 24, and the handler's own message, echoed too, fails again.
  PtyScreen screen(padoutOnDrive());
  ASSERT_NO_FATAL_FAILURE(startFill(screen));
  screen.sendKeys("\x10");
  const std::string report =
      "Device timeout in line No line number in module PADOUT   at address ";
  ASSERT_TRUE(screen.waitFor(
      [&](const PtyScreen &s) { return s.screenText().find(kKeyPrompt) != std::string::npos; },
      kChangeLimit))
      << screen.screenText();
  EXPECT_NE(screen.screenText().find(report), std::string::npos) << screen.screenText();
  EXPECT_EQ(screen.rowText(20).substr(0, 1), "A") << "the message got as far as its first character";
  answerPrompt(screen);
  EXPECT_EQ(screen.waitExit(kRunLimit), 24);
  expectModesRestored(screen);
}

struct EndingSignal {
  int signal;
  int exitStatus;
};

void PrintTo(const EndingSignal &ending, std::ostream *out) { *out << strsignal(ending.signal); }

class SlowDriveSignal : public SlowDrive, public testing::WithParamInterface<EndingSignal> {};

TEST_P(SlowDriveSignal, EndsTheRunWithEveryCountedCharacterWritten) {
  TempDir outside;
  std::string outputPath = outside.path() + "/out";
  PtyOptions options = padoutOnDrive();
  options.stdoutTarget = StdoutTarget::File;
  options.stdoutFile = outputPath;
  PtyScreen screen(options);
  const std::size_t someLines = 3000 * progressLine(3000).size();
  ASSERT_TRUE(screen.waitFor([&](const PtyScreen &) { return sizeOf(outputPath) > someLines; },
                             kChangeLimit));

  screen.sendSignal(GetParam().signal);
  ASSERT_EQ(screen.waitExit(kRunLimit), GetParam().exitStatus);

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

INSTANTIATE_TEST_SUITE_P(TermAndHangup, SlowDriveSignal,
                         testing::Values(EndingSignal{SIGTERM, 143}, EndingSignal{SIGHUP, 129}),
                         [](const auto &info) {
                           return info.param.signal == SIGTERM ? "Term" : "Hangup";
                         });

}  // namespace
}  // namespace padout::tests
