// The real binary among other programs: started with standard descriptors
// closed, beside another run on the same drive, on sized drives whose tree
// is hard to read, and with drive settings that are not what they seem.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/binary_helpers.h"
#include "tests/child_process.h"
#include "tests/mounts.h"
#include "tests/pty_screen.h"

namespace padout::tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// finish() is given its limit in milliseconds, while waitUntilOutputHolds() and waitExit() take
// kRunLimit as it stands.
constexpr auto kChildLimit = std::chrono::duration_cast<std::chrono::milliseconds>(kRunLimit);
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Callers add arguments, descriptors, user or limits to the returned options before starting the
// child. The drives value has the form letter, equals sign, directory and an optional size, as in
// "C=/dir:64K".
ChildOptions padoutChild(const std::string& startDir, const std::string& drives) {
  ChildOptions options;
  options.program = PADOUT_BINARY;
  options.workingDir = startDir;
  options.env["PADOUT_DRIVES"] = drives;
  options.env["PADOUT_PRINTER"] = std::nullopt;
  return options;
}

struct ClosedCase {
  const char* name;
  std::array<Descriptor, 3> standard;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it
// the struct would be dumped as raw bytes.
void PrintTo(const ClosedCase& closed, std::ostream* out) { *out << closed.name; }

class BinaryClosedDescriptors : public testing::TestWithParam<ClosedCase> {};

// A file opened on a closed descriptor 1 would receive the progress lines.
TEST_P(BinaryClosedDescriptors, LeaveExactlyTheAskedCharacters) {
  TempDir start;
  TempDir drive;
  // The start directory and the drive are separate, so the file can only reach the drive through
  // /D:D. 64K is 65536 bytes, so the 20000 asked for fit.
  ChildOptions options = padoutChild(start.path(), "D=" + drive.path() + ":64K");
  options.args = {"/D:D", "/N:20000"};
  options.standard = GetParam().standard;
  ChildProcess run(options);

  ASSERT_EQ(run.finish(kChildLimit), 0) << run.errors();

  EXPECT_EQ(namesIn(drive.path()), std::vector<std::string>{fillName});
  EXPECT_EQ(fileContent(drive.path() + "/" + fillName), std::string(20000, '0'));
  EXPECT_EQ(run.errors(), "");
}

// POSIX gives each open the lowest free descriptor. With only 1 closed, the very first open lands
// on it; with 0 and 1 closed, the second one does.
INSTANTIATE_TEST_SUITE_P(
    Forms, BinaryClosedDescriptors,
    testing::Values(
        ClosedCase{"InputAndOutput", {Descriptor::Closed, Descriptor::Closed, Descriptor::Pipe}},
        ClosedCase{"OutputAlone", {Descriptor::DevNull, Descriptor::Closed, Descriptor::Pipe}},
        ClosedCase{"AllThree", {Descriptor::Closed, Descriptor::Closed, Descriptor::Closed}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first run is held open deterministically: its progress lines go to a
// pipe that is read only after the second run has ended.
TEST(BinaryTwoRuns, TheSecondIsRefusedAndTheFirstsFileStaysWhole) {
  TempDir drive;
  const std::string drives = "C=" + drive.path() + ":256K";
  const std::string fillPath = drive.path() + "/" + fillName;
  // 256K is 262144, so 62144 characters stay free beside the first run's 200000. The second run's
  // 1000 would fit, and its refusal can't be put down to lack of room.
  constexpr std::size_t kFirstCount = 200000;
  ChildOptions firstOptions = padoutChild(drive.path(), drives);
  firstOptions.args = {"/N:" + std::to_string(kFirstCount)};
  ChildProcess first(firstOptions);
  // Its lines come only after its open, and this many are thousands of
  // characters handed to the file.
  ASSERT_TRUE(first.waitUntilOutputHolds(60000, kRunLimit));
  // Taken while the first run is still unfinished. The 60000 waited for stays below 65536, the
  // default capacity of a Linux pipe, so it can gather there unread.
  std::string before = fileContent(fillPath);

  PtyOptions secondOptions = padoutIn(drive.path(), drives);
  secondOptions.args = {"/N:1000"};
  PtyScreen second(secondOptions);
  ASSERT_EQ(second.waitExit(kRunLimit), 70);
  EXPECT_EQ(second.rowText(20), paddedRow("An error has occurred"));
  EXPECT_EQ(second.bellCount(), 2);

  // The first run may have written more since the snapshot, so only the old length is compared.
  // Had the file been cut, substr would return a shorter string and the comparison would fail.
  std::string after = fileContent(fillPath);
  EXPECT_EQ(after.substr(0, before.size()), before) << "the file was cut under the first run";
  EXPECT_TRUE(allZeros(after));
  // Only here is the first run's pipe emptied so that it can end, which is why the second run must
  // be over by now.
  ASSERT_EQ(first.finish(kChildLimit), 0) << first.errors();
  std::string fill = fileContent(fillPath);
  EXPECT_EQ(fill.size(), kFirstCount);
  EXPECT_TRUE(allZeros(fill)) << "a hole or another run's writes";
  EXPECT_EQ(namesIn(drive.path()), std::vector<std::string>{fillName});
}

// As root the runs are made as nobody, whom permission bits stop.
struct RunAs {
  std::optional<uid_t> user;
  std::optional<gid_t> group;
};

// Call this once the tree is complete, since entries made later would still belong to root. The
// iterator leaves out the top directory, hence the separate chown, and lchown changes a link
// itself, not its target.
RunAs unprivileged(const std::string& tree) {
  if (::geteuid() != 0) return {};
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNoGroup), 0) << entry.path();
  }
  EXPECT_EQ(::chown(tree.c_str(), kNobody, kNoGroup), 0);
  return {kNobody, kNoGroup};
}

struct ScanCase {
  const char* name;
  bool lockedDirectory;  // a subdirectory nobody may read
  std::optional<rlim_t> openFileLimit;
  int exitStatus;
};

void PrintTo(const ScanCase& scan, std::ostream* out) { *out << scan.name; }

class BinarySizedDriveScan : public testing::TestWithParam<ScanCase> {};

// 60,000 bytes 300 directories deep under a 64 KiB drive leave 5,536; a
// tree read only in part would leave more.
TEST_P(BinarySizedDriveScan, ReadsTheWholeTreeOrRefusesTheRun) {
  const ScanCase& scan = GetParam();
  TempDir drive;
  std::string deep = drive.path();
  for (int level = 0; level < 300; ++level) deep += "/d";
  fs::create_directories(deep);
  // The temporary stream is closed at the end of this statement, so all 60000 bytes are in the
  // file before the child starts.
  std::ofstream(deep + "/data", std::ios::binary) << std::string(60000, 'x');
  const std::string locked = drive.path() + "/locked";
  if (scan.lockedDirectory) fs::create_directory(locked);
  RunAs runAs = unprivileged(drive.path());
  if (scan.lockedDirectory) fs::permissions(locked, fs::perms::none);
  // The child may run as nobody, who might have no way into the build directory, so a copy is
  // started instead.
  ReachableCopy binary(PADOUT_BINARY);
  ChildOptions options = padoutChild(drive.path(), "C=" + drive.path() + ":64K");
  options.program = binary.path();
  options.user = runAs.user;
  options.group = runAs.group;
  options.openFileLimit = scan.openFileLimit;
  ChildProcess run(options);

  int status = run.finish(kChildLimit);
  // Access is restored before the first assertion, because a failing ASSERT returns at once and
  // would leave a directory that an ordinary user can't list during cleanup.
  if (scan.lockedDirectory) fs::permissions(locked, fs::perms::owner_all);

  ASSERT_EQ(status, scan.exitStatus) << run.errors();
  std::string fillPath = drive.path() + "/" + fillName;
  if (scan.exitStatus == 0) {
    std::string fill = fileContent(fillPath);
    // No /N is passed, so the run fills whatever the scan found free: 65536 - 60000 = 5536.
    EXPECT_EQ(fill.size(), 65536u - 60000u);
    EXPECT_TRUE(allZeros(fill));
    return;
  }
  EXPECT_FALSE(fs::exists(fillPath)) << "refused before anything is touched";
  EXPECT_EQ(std::count(run.errors().begin(), run.errors().end(), '\n'), 1) << run.errors();
  EXPECT_TRUE(run.errors().ends_with("\n"));
  EXPECT_NE(run.errors().find("\"" + locked + "\""), std::string::npos) << run.errors();
  EXPECT_EQ(run.output(), "");
}

// A walk that kept one descriptor open per level would need about 300 here, far over the limit of
// 64.
INSTANTIATE_TEST_SUITE_P(Trees, BinarySizedDriveScan,
                         testing::Values(ScanCase{"DeepTree", false, std::nullopt, 0},
                                         ScanCase{"DeepTreeUnderLowDescriptorLimit", false, 64, 0},
                                         ScanCase{"UnreadableDirectory", true, std::nullopt, 124}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SettingCase {
  const char* name;
  std::string afterDirectory;  // appended to the drive's directory
  bool directoryExists;        // the whole value names a directory
  std::string quoted;          // what the refusal shows of it
};

void PrintTo(const SettingCase& setting, std::ostream* out) { *out << setting.name; }

class BinaryDriveSetting : public testing::TestWithParam<SettingCase> {};

TEST_P(BinaryDriveSetting, ThatIsNotASizeIsRefusedUnlessItNamesADirectory) {
  const SettingCase& setting = GetParam();
  TempDir start;
  TempDir parent;
  // The same text can be read two ways: "/drive:12Q" is a directory "/drive" with a bad size, or a
  // directory whose name contains a colon. Whether it exists decides.
  const std::string directory = parent.path() + setting.afterDirectory;
  if (setting.directoryExists) fs::create_directory(directory);
  ChildOptions options = padoutChild(start.path(), "D=" + directory);
  options.args = {"/D:D", "/N:10"};
  ChildProcess run(options);

  int status = run.finish(kChildLimit);

  if (setting.directoryExists) {
    ASSERT_EQ(status, 0) << run.errors();
    EXPECT_EQ(fileContent(directory + "/" + fillName), std::string(10, '0'));
    return;
  }
  ASSERT_EQ(status, 124);
  const std::string& line = run.errors();
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  EXPECT_TRUE(line.ends_with("\n"));
  EXPECT_NE(line.find(setting.quoted), std::string::npos) << line;
  // The closing newline is itself below 0x20, so the range stops before it. The cast matters where
  // char is signed: 0xC2 would be -62 and count as a control.
  bool controlShown = std::any_of(line.begin(), line.end() - 1, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  EXPECT_FALSE(controlShown) << line;
  // U+009B is C2 9B in UTF-8. Both bytes lie above 0x7F, so the scan above doesn't notice them.
  EXPECT_EQ(line.find("\xc2\x9b"), std::string::npos) << "a C1 control";
  EXPECT_TRUE(fs::is_empty(parent.path()));
  EXPECT_TRUE(fs::is_empty(start.path()));
}

// In ControlCharacters each control byte is expected as four visible characters, 0x1B as \x1B,
// while the printable "[2J" stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Values, BinaryDriveSetting,
    testing::Values(SettingCase{"UnknownUnit", "/drive:12Q", false, "\"12Q\""},
                    SettingCase{"Fraction", "/drive:1.5K", false, "\"1.5K\""},
                    SettingCase{"Negative", "/drive:-5", false, "\"-5\""},
                    SettingCase{"Signed", "/drive:+5", false, "\"+5\""},
                    SettingCase{"ControlCharacters", "/\x1b[2J\x07\xc2\x9b\x7f:1.5K", false,
                                "\\x1B[2J\\x07\\xC2\\x9B\\x7F:1.5K"},
                    SettingCase{"DirectoryOfThatName", "/drive:12Q", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace padout::tests
