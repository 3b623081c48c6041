// The real binary on a terminal and on real drives: what the user sees, what
// lands in the fill file, and how the run ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/binary_helpers.h"
#include "tests/mounts.h"
#include "tests/pty_screen.h"

namespace padout::tests {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBlock = 512;
constexpr std::size_t kSizedDrive = 256 * 1024;

// The step whose character meets the full drive: a block leaves only when
// the next character arrives, so the refused block is the one after the
// last whole block the drive took.
long finalStep(std::size_t fileSize) {
  return static_cast<long>(kBlock * (fileSize / kBlock + 1) + 1);
}

std::string sizedDrive(const std::string& dir) { return "C=" + dir + ":256K"; }

TEST(BinaryFill, FillsSizedDriveWithCountOnScreen) {
  TempDir drive;
  PtyOptions options = padoutIn(drive.path(), sizedDrive(drive.path()));
  options.prePrinted = "an earlier command's output\r\n";
  PtyScreen screen(options);

  ASSERT_EQ(screen.waitExit(kRunLimit), 0);

  std::string fill = fileContent(drive.path() + "/" + fillName);
  EXPECT_EQ(fill.size(), kSizedDrive);
  EXPECT_TRUE(allZeros(fill));
  std::string row5 = screen.rowText(5);
  EXPECT_EQ(row5, paddedRow(progressLine(finalStep(fill.size()), 5)));
  EXPECT_EQ(row5.substr(14, 5), "bytes");
  for (int row : {1, 2, 3, 4, 6, 19, 20, 21, 25}) {
    EXPECT_EQ(screen.rowText(row), std::string(80, ' ')) << "row " << row;
  }
  EXPECT_EQ(screen.bellCount(), 0);
  expectCursorShownAt(screen, 20, 1);
  expectModesRestored(screen);
}

// The position of the first line that differs from the expected step lines,
// or nullopt when every line is the expected one.
std::optional<long> firstWrongLine(const std::string& output, long steps) {
  std::size_t at = 0;
  for (long step = 1; step <= steps; ++step) {
    std::string line = progressLine(step) + "\r\n";
    if (output.compare(at, line.size(), line) != 0) return step;
    at += line.size();
  }
  if (at != output.size()) return steps + 1;
  return std::nullopt;
}

TEST(BinaryFill, RedirectedOutputIsOneLinePerStep) {
  TempDir drive;
  TempDir outside;
  std::string outputPath = outside.path() + "/out";
  PtyOptions options = padoutIn(drive.path(), sizedDrive(drive.path()));
  options.stdoutTarget = StdoutTarget::File;
  options.stdoutFile = outputPath;
  PtyScreen screen(options);

  ASSERT_EQ(screen.waitExit(kRunLimit), 0);

  std::string fill = fileContent(drive.path() + "/" + fillName);
  EXPECT_EQ(fill.size(), kSizedDrive);
  std::string output = fileContent(outputPath);
  long steps = finalStep(fill.size());
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), steps);
  auto wrong = firstWrongLine(output, steps);
  EXPECT_FALSE(wrong.has_value()) << "line " << wrong.value_or(0) << " is not the expected one";
  // The count went to the file, not to the terminal, which was only cleared.
  EXPECT_EQ(screen.rowText(5), std::string(80, ' '));
  expectCursorShownAt(screen, 20, 1);
}

// Output to the null device ends every run as output to a file does: the
// status, the fill file, and the terminal, which is only cleared.
TEST(BinaryFill, OutputToTheNullDeviceEndsAsOutputToAFile) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{}, 0}, {{"/N:5000"}, 0}, {{"/N:300000"}, 61}, {{"/N:99999999999"}, 6}, {{"/D:Q"}, 76}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "unlimited" : c.args.front());
    TempDir outside;
    std::string fills[2];
    std::string screens[2];
    for (int run = 0; run < 2; ++run) {
      TempDir drive;
      PtyOptions options = padoutIn(drive.path(), sizedDrive(drive.path()));
      options.args = c.args;
      options.stdoutTarget = StdoutTarget::File;
      options.stdoutFile = run == 0 ? outside.path() + "/out" : "/dev/null";
      PtyScreen screen(options);
      EXPECT_EQ(screen.waitExit(kRunLimit), c.status) << options.stdoutFile;
      fills[run] = fileContent(drive.path() + "/" + fillName);
      screens[run] = screen.screenText();
      expectModesRestored(screen);
    }
    EXPECT_TRUE(fills[1] == fills[0]) << "the fill files differ";
    EXPECT_EQ(screens[1], screens[0]);
  }
}

TEST(BinaryFill, PipeClosedByItsReaderDoesNotStopTheFill) {
  TempDir drive;
  PtyOptions options = padoutIn(drive.path(), sizedDrive(drive.path()));
  options.stdoutTarget = StdoutTarget::Pipe;
  options.closePipeAfter = 1000;
  PtyScreen screen(options);

  ASSERT_EQ(screen.waitExit(kRunLimit), 0);

  std::string fill = fileContent(drive.path() + "/" + fillName);
  EXPECT_EQ(fill.size(), kSizedDrive);
  EXPECT_TRUE(allZeros(fill));
  EXPECT_LT(screen.pipeOutput().size(), 21 * static_cast<std::size_t>(finalStep(fill.size())));
}

TEST(BinaryFill, FillsRealTmpfsToTheLastByte) {
  TmpfsMount tmpfs(300 * 1024);
  if (!tmpfs.available()) GTEST_SKIP() << tmpfs.reason();
  struct statvfs before {};
  ASSERT_EQ(::statvfs(tmpfs.path().c_str(), &before), 0);
  PtyScreen screen(padoutIn(tmpfs.path(), std::nullopt));

  ASSERT_EQ(screen.waitExit(kRunLimit), 0);

  std::string fill = fileContent(tmpfs.path() + "/" + fillName);
  EXPECT_EQ(fill.size(), before.f_bavail * before.f_frsize);
  EXPECT_TRUE(allZeros(fill));
  expectCursorShownAt(screen, 20, 1);
}

// A small tmpfs is filled block by block from the start; on a larger one
// the fill is written ahead until the drive is near full. Either way the
// full drive is met at the same step.
TEST(BinaryFill, MeetsTheFullTmpfsAtTheStepPastItsLastBlock) {
  for (std::size_t size : {std::size_t{300} << 10, (std::size_t{5} << 20) + (300 << 10)}) {
    SCOPED_TRACE(size);
    TmpfsMount tmpfs(size);
    if (!tmpfs.available()) GTEST_SKIP() << tmpfs.reason();
    struct statvfs before {};
    ASSERT_EQ(::statvfs(tmpfs.path().c_str(), &before), 0);
    PtyScreen screen(padoutIn(tmpfs.path(), std::nullopt));

    ASSERT_EQ(screen.waitExit(kRunLimit), 0);

    std::string fill = fileContent(tmpfs.path() + "/" + fillName);
    const std::size_t room = before.f_bavail * before.f_frsize;
    ASSERT_EQ(fill.size(), room);
    EXPECT_TRUE(allZeros(fill));
    // The block after the last one taken whole is written at its 513th
    // character, and meets the full drive.
    const auto failingStep = static_cast<long>(room / 512 * 512 + 513);
    EXPECT_EQ(screen.rowText(5), paddedRow(progressLine(failingStep, 5)));
  }
}

TEST(BinaryFill, OldFillFileIsReusedAndItsSpaceCounted) {
  TempDir drive;
  std::string oldFill(100 * 1024, 'x');
  std::ofstream(drive.path() + "/fill$$$$.up", std::ios::binary) << oldFill;
  PtyScreen screen(padoutIn(drive.path(), sizedDrive(drive.path())));

  ASSERT_EQ(screen.waitExit(kRunLimit), 0);

  EXPECT_FALSE(std::filesystem::exists(drive.path() + "/" + fillName));
  std::string fill = fileContent(drive.path() + "/fill$$$$.up");
  EXPECT_EQ(fill.size(), kSizedDrive);
  EXPECT_TRUE(allZeros(fill));
}

// A counted step written from column 5: the number, then " bytes".
std::string countedLine(long count) { return "     " + std::to_string(count) + "  bytes"; }

TEST(BinaryOptions, CountedFillWritesTheCountAndStops) {
  TempDir drive;
  PtyOptions options = padoutIn(drive.path(), sizedDrive(drive.path()));
  options.args = {"/N:600"};
  PtyScreen screen(options);

  ASSERT_EQ(screen.waitExit(kRunLimit), 0);

  std::string fill = fileContent(drive.path() + "/" + fillName);
  EXPECT_EQ(fill, std::string(600, '0'));
  EXPECT_EQ(screen.rowText(5), paddedRow(countedLine(600)));
  expectCursorShownAt(screen, 6, 1);
}

TEST(BinaryOptions, CountOfOneWritesOneCharacter) {
  TempDir drive;
  PtyOptions options = padoutIn(drive.path(), sizedDrive(drive.path()));
  options.args = {"/N:1"};
  PtyScreen screen(options);

  ASSERT_EQ(screen.waitExit(kRunLimit), 0);

  EXPECT_EQ(fileContent(drive.path() + "/" + fillName), "0");
  // Four columns the line never writes, a blank, the digit, a blank, " bytes".
  EXPECT_EQ(screen.rowText(5), paddedRow("    " + std::string(" 1 ") + " bytes"));
  expectCursorShownAt(screen, 6, 1);
}

TEST(BinaryOptions, DriveOptionFillsThatDrive) {
  TempDir start;
  TempDir driveD;
  PtyOptions options = padoutIn(start.path(), "D=" + driveD.path() + ":256K");
  options.args = {"/d:d"};
  PtyScreen screen(options);

  ASSERT_EQ(screen.waitExit(kRunLimit), 0);

  std::string fill = fileContent(driveD.path() + "/" + fillName);
  EXPECT_EQ(fill.size(), 256u * 1024);
  EXPECT_TRUE(allZeros(fill));
  EXPECT_TRUE(std::filesystem::is_empty(start.path())) << "the current drive is untouched";
}

TEST(BinaryOptions, QuietFillLeavesTheTerminalAlone) {
  TempDir drive;
  PtyOptions options = padoutIn(drive.path(), sizedDrive(drive.path()));
  options.args = {"/S"};
  options.prePrinted = "first line\r\nsecond line\r\n";
  PtyScreen screen(options);

  ASSERT_EQ(screen.waitExit(kRunLimit), 0);

  EXPECT_EQ(fileContent(drive.path() + "/" + fillName).size(), kSizedDrive);
  EXPECT_EQ(screen.rowText(1), paddedRow("first line"));
  EXPECT_EQ(screen.rowText(2), paddedRow("second line"));
  EXPECT_EQ(screen.rowText(5), std::string(80, ' '));
  EXPECT_EQ(screen.bellCount(), 0);
  expectCursorShownAt(screen, 20, 1);
  expectModesRestored(screen);
}

void expectInvalidDrive(PtyScreen& screen, int exitStatus) {
  ASSERT_EQ(screen.waitExit(kRunLimit), exitStatus);
  EXPECT_EQ(screen.rowText(20), paddedRow("Invalid Drive"));
  EXPECT_EQ(screen.bellCount(), 1);
  expectCursorShownAt(screen, 21, 1);
}

struct LinkCase {
  const char* name;  // the fill file's name in the drive
  bool hard;
};

void PrintTo(const LinkCase& link, std::ostream* out) {
  *out << (link.hard ? "hard link " : "symlink ") << link.name;
}

class BinaryLinkedFill : public testing::TestWithParam<LinkCase> {};

// The file's other name lies outside the drive, where nothing may be written.
TEST_P(BinaryLinkedFill, IsRefusedAndTheOtherNameKeepsItsContent) {
  TempDir drive;
  TempDir elsewhere;
  const std::string precious = "precious content\n";
  std::string target = elsewhere.path() + "/target";
  std::ofstream(target, std::ios::binary) << precious;
  std::string link = drive.path() + "/" + GetParam().name;
  if (GetParam().hard) {
    std::filesystem::create_hard_link(target, link);
  } else {
    std::filesystem::create_symlink(target, link);
  }
  PtyScreen screen(padoutIn(drive.path(), sizedDrive(drive.path())));

  expectInvalidDrive(screen, 75);

  EXPECT_EQ(fileContent(target), precious);
  if (GetParam().hard) {
    EXPECT_EQ(std::filesystem::hard_link_count(link), 2u);
  } else {
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
}

INSTANTIATE_TEST_SUITE_P(AnyCase, BinaryLinkedFill,
                         testing::Values(LinkCase{"FILL$$$$.UP", false},
                                         LinkCase{"fill$$$$.up", false},
                                         LinkCase{"FILL$$$$.UP", true},
                                         LinkCase{"fill$$$$.up", true}));

TEST(BinaryDrive, MissingDirectoryIsInvalidDrive) {
  TempDir start;
  std::string missing = start.path() + "/no-such-dir";
  PtyScreen screen(padoutIn(start.path(), "C=" + missing + ":256K"));

  expectInvalidDrive(screen, 76);

  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace padout::tests
