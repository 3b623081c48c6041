// The real binary on a terminal that cannot place the cursor: nothing is
// drawn while the run lasts, and the rows that hold text come at the end as
// plain lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/binary_helpers.h"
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

}  // namespace
}  // namespace padout::tests
