// The real binary on a terminal that cannot place the cursor: nothing is
// drawn while the run lasts, and the rows that hold text come at the end as
// plain lines.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/binary_helpers.h"
#include "tests/faultfs_mount.h"
#include "tests/mounts.h"
#include "tests/pty_screen.h"

namespace padout::tests {
namespace {

struct PlainTerminal {
  const char* name;
  std::optional<std::string> type;  // nullopt: TERM unset
};

struct PlainRun {
  const char* name;
  bool validDrive;
  std::string firstLine;
  int exitStatus;
};

class BinaryPlainTerminal : public testing::TestWithParam<std::tuple<PlainTerminal, PlainRun>> {};

TEST_P(BinaryPlainTerminal, ShowsTheRowsWithTextAtTheEnd) {
  const auto& [terminal, run] = GetParam();
  TempDir start;
  std::string drive = run.validDrive ? start.path() + ":1M" : start.path() + "/missing:1M";
  PtyOptions options = padoutIn(start.path(), "C=" + drive);
  options.env["TERM"] = terminal.type;
  options.args = {"/N:1000"};
  PtyScreen screen(options);
  ASSERT_EQ(screen.waitExit(kRunLimit), run.exitStatus);
  EXPECT_EQ(screen.rowText(1), paddedRow(run.firstLine)) << screen.screenText();
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(screen.rowText(row), paddedRow("")) << row;
  expectCursorShownAt(screen, 2, 1);
  expectModesRestored(screen);
}

INSTANTIATE_TEST_SUITE_P(
    DumbUnsetUnknown, BinaryPlainTerminal,
    testing::Combine(testing::Values(PlainTerminal{"Dumb", "dumb"},
                                     PlainTerminal{"Unset", std::nullopt},
                                     PlainTerminal{"Unknown", "no-such-terminal"}),
                     testing::Values(PlainRun{"CountedFill", true, "     1000  bytes", 0},
                                     PlainRun{"InvalidDrive", false, "Invalid Drive", 76})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

// A terminal that answers the cursor question late or never, or whose
// description says it does not answer: the run draws as from the cursor's
// assumed place, and a late answer, which comes while the fill is under
// way, is left neither on the screen nor for the shell.
struct CursorAnswer {
  const char* name;
  std::string type;
  std::optional<std::chrono::milliseconds> delay;
};

class BinaryCursorAnswer : public testing::TestWithParam<CursorAnswer> {};

TEST_P(BinaryCursorAnswer, IsNeverShownNorLeftBehind) {
  using namespace std::chrono_literals;
  FaultFsMount drive(PADOUT_FAULTFS, {"--capacity", "4194304", "--delay-us", "2000"});
  if (!drive.available()) GTEST_SKIP() << drive.reason();
  PtyOptions options = padoutIn(drive.path());
  options.env["TERM"] = GetParam().type;
  options.answerDelay = GetParam().delay;
  options.prePrinted = "an earlier command's output\r\n";
  PtyScreen screen(options);
  ASSERT_TRUE(screen.waitFor(
      [&](const PtyScreen& s) {
        return !s.answersHeld() && s.rowText(5).substr(14, 5) == "bytes" &&
               std::stol(s.rowText(5).substr(5, 9)) > 2000;
      },
      kRunLimit))
      << screen.screenText();
  screen.sendKeys("\x03");
  ASSERT_TRUE(screen.waitFor(
      [&](const PtyScreen& s) {
        return s.rowText(7) == paddedRow("Hit any key to return to system");
      },
      kRunLimit))
      << screen.screenText();
  // The prompt throws away keys typed before it waits.
  for (int attempt = 0; attempt < 5 && !screen.hasExited(); ++attempt) {
    screen.sendKeys("x");
    screen.waitFor([](const PtyScreen& s) { return s.hasExited(); }, 2s);
  }
  ASSERT_EQ(screen.waitExit(kRunLimit), 130);
  EXPECT_EQ(screen.unreadInput(), "");
  EXPECT_EQ(screen.screenText().find('R'), std::string::npos) << screen.screenText();
  for (int row : {1, 2, 3, 4}) EXPECT_EQ(screen.rowText(row), paddedRow("")) << row;
  expectModesRestored(screen);
}

INSTANTIATE_TEST_SUITE_P(
    LateNeverOrNotAsked, BinaryCursorAnswer,
    testing::Values(CursorAnswer{"AtOnce", "xterm", std::chrono::milliseconds(0)},
                    CursorAnswer{"Late", "xterm", std::chrono::milliseconds(300)},
                    CursorAnswer{"Never", "xterm", std::nullopt},
                    CursorAnswer{"NotInItsDescription", "rxvt", std::chrono::milliseconds(0)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace padout::tests
