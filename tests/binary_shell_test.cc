// The real binary as a shell user meets it: arguments in the style of other
// tools' options, the help text into a full disk, and the signals that must
// stop a calling script.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "tests/binary_helpers.h"
#include "tests/child_process.h"
#include "tests/faultfs_mount.h"
#include "tests/mounts.h"
#include "tests/pty_screen.h"
#include "tests/temp_dir.h"

namespace padout::tests {
namespace {

namespace fs = std::filesystem;
using platform::posix::UniqueFd;
using namespace std::chrono_literals;

constexpr auto kChildLimit = std::chrono::duration_cast<std::chrono::milliseconds>(kRunLimit);
constexpr std::size_t kDriveSize = 64 * 1024;

// Without a terminal, on a sized drive: what a refused argument list would
// otherwise fill is small and known.
ChildOptions padoutOnSizedDrive(const std::string& drive, std::vector<std::string> args) {
  ChildOptions options;
  options.program = PADOUT_BINARY;
  options.workingDir = drive;
  options.env["PADOUT_DRIVES"] = "C=" + drive + ":64K";
  options.env["PADOUT_PRINTER"] = std::nullopt;
  options.args = std::move(args);
  return options;
}

struct ArgumentCase {
  std::vector<std::string> args;
  int status;
  // What the output begins with, and what standard error holds.
  std::string outputStart;
  std::string errors;
  // The fill file's size afterwards; nullopt: none was made.
  std::optional<std::size_t> fillSize;
};

const std::string kHelpScreen = "PADout .......... Drive Space Fill Utility ........\r\n";
const std::string kUnknown = "\" (padout's own options begin with \"/\"); see padout --help\n";

TEST(BinaryArguments, AnswerRefuseOrRunAsTheirStyleSays) {
  const std::vector<ArgumentCase> cases = {
      {{"-h"}, 0, "Usage: padout ", "", std::nullopt},
      {{"-?"}, 0, "Usage: padout ", "", std::nullopt},
      {{"--help"}, 0, "Usage: padout ", "", std::nullopt},
      {{"--version"}, 0, "padout ", "", std::nullopt},
      {{"-help"}, 2, "", "padout: unknown option \"-help" + kUnknown, std::nullopt},
      {{"--HELP"}, 2, "", "padout: unknown option \"--HELP" + kUnknown, std::nullopt},
      {{"-v"}, 2, "", "padout: unknown option \"-v" + kUnknown, std::nullopt},
      {{"--usage"}, 2, "", "padout: unknown option \"--usage" + kUnknown, std::nullopt},
      {{"/N:100", "-V"}, 2, "", "padout: unknown option \"-V" + kUnknown, std::nullopt},
      {{"--help", "--version"},
       2,
       "",
       "padout: \"--help\" must be the only argument; see padout --help\n",
       std::nullopt},
      {{"-x\x1b]2;t\a"},
       2,
       "",
       "padout: unknown option \"-x\\x1B]2;t\\x07" + kUnknown,
       std::nullopt},
      // A lone "-" or a number is a slip, never the command tail.
      {{"-"}, 2, "", "padout: unknown option \"-" + kUnknown, std::nullopt},
      {{"-5"}, 2, "", "padout: unknown option \"-5" + kUnknown, std::nullopt},
      {{"-1"}, 2, "", "padout: unknown option \"-1" + kUnknown, std::nullopt},
      {{"/N:", "-5"}, 2, "", "padout: unknown option \"-5" + kUnknown, std::nullopt},
      {{"/F", "-?"},
       2,
       "",
       "padout: \"-?\" must be the only argument; see padout --help\n",
       std::nullopt},
      // Other tools' help words show the help screen, as "/?" does.
      {{"/h"}, 0, kHelpScreen, "", std::nullopt},
      {{"/H"}, 0, kHelpScreen, "", std::nullopt},
      {{"/help"}, 0, kHelpScreen, "", std::nullopt},
      {{"/HELP"}, 0, kHelpScreen, "", std::nullopt},
      {{"/S", "/Help"}, 0, kHelpScreen, "", std::nullopt},
      // The program's own form is the command tail as ever.
      {{"/N:-5"}, 0, "", "", 0},
      {{"help"}, 0, "", "", kDriveSize},
  };
  for (const ArgumentCase& each : cases) {
    std::string shown = testing::PrintToString(each.args);
    TempDir drive;
    ChildProcess run(padoutOnSizedDrive(drive.path(), each.args));
    EXPECT_EQ(run.finish(kChildLimit), each.status) << shown;
    EXPECT_EQ(run.output().substr(0, each.outputStart.size()), each.outputStart) << shown;
    EXPECT_EQ(run.errors(), each.errors) << shown;
    fs::path fill = drive / fillName;
    if (each.fillSize) {
      EXPECT_EQ(fs::file_size(fill), *each.fillSize) << shown;
    } else {
      EXPECT_FALSE(fs::exists(fill)) << shown;
    }
  }
}

TEST(BinaryArguments, HelpAndVersionThatCannotBeWrittenFail) {
  for (const char* asked : {"--help", "-h", "--version"}) {
    TempDir drive;
    ChildOptions options = padoutOnSizedDrive(drive.path(), {asked});
    options.standard[1] = Descriptor::File;
    options.outputFile = "/dev/full";
    ChildProcess run(options);
    EXPECT_EQ(run.finish(kChildLimit), 1) << asked;
    EXPECT_NE(run.errors().find("No space left on device"), std::string::npos) << run.errors();
    EXPECT_TRUE(namesIn(drive.path()).empty()) << asked;
  }
}

struct OutputCase {
  const char* name;
  int standard;  // 1 or 2
};

void PrintTo(const OutputCase& output, std::ostream* out) { *out << output.name; }

class BinaryOwnOutput : public testing::TestWithParam<OutputCase> {};

// Led into the fill file, the program's own lines would be mixed into the
// characters it writes there.
TEST_P(BinaryOwnOutput, IsNeverTheFillFile) {
  TempDir drive;
  const std::string fill = drive.path() + "/" + fillName;
  ChildOptions options = padoutOnSizedDrive(drive.path(), {"/N:100000"});
  options.standard[GetParam().standard] = Descriptor::File;
  options.outputFile = fill;
  ChildProcess run(options);
  EXPECT_EQ(run.finish(kChildLimit), 75);
  std::string content = fileContent(fill);
  EXPECT_EQ(content.find('0'), std::string::npos) << "filled: " << content.size();
  EXPECT_EQ(namesIn(drive.path()), std::vector<std::string>{fillName});
}

INSTANTIATE_TEST_SUITE_P(Streams, BinaryOwnOutput,
                         testing::Values(OutputCase{"StandardOutput", 1},
                                         OutputCase{"StandardError", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BinaryOwnOutput, ThePrinterIsNeverTheFillFile) {
  TempDir drive;
  const std::string fill = drive.path() + "/" + fillName;
  putFile(fill, "keep");
  ChildOptions options = padoutOnSizedDrive(drive.path(), {"/N:100000"});
  options.env["PADOUT_PRINTER"] = fill;
  ChildProcess run(options);
  EXPECT_EQ(run.finish(kChildLimit), 75);
  EXPECT_EQ(fileContent(fill), "keep");
}

// A mount on a path of the test's choosing, detached at the end.
class MountOver {
 public:
  MountOver(const std::string& source, const std::string& target, const char* type,
            unsigned long flags, const char* data)
      : reason_(mountRefusal()) {
    if (!reason_.empty()) return;
    if (::mount(source.c_str(), target.c_str(), type, flags, data) != 0) {
      reason_ = std::string("mount not allowed here: ") + std::strerror(errno);
      return;
    }
    target_ = target;
  }
  ~MountOver() {
    if (!target_.empty()) ::umount2(target_.c_str(), MNT_DETACH);
  }
  MountOver(const MountOver&) = delete;
  MountOver& operator=(const MountOver&) = delete;

  bool available() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
  std::string target_;
};

// A directory as the process holds it, whatever its name leads to; a child
// started there finds it through /proc before it executes the program.
std::string heldPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Started in the directory `fd` holds, as drive C without a size: the count
// alone bounds what the run writes.
void expectCountedRunFills(int fd) {
  ChildOptions options = padoutOnSizedDrive(heldPath(fd), {"/N:1000"});
  options.env["PADOUT_DRIVES"] = std::nullopt;
  ChildProcess run(options);
  EXPECT_EQ(run.finish(kChildLimit), 0) << run.errors();
  EXPECT_EQ(fileContent(heldPath(fd) + "/" + fillName), std::string(1000, '0'));
}

// A file mounted onto the fill file's name passes every check on the name
// (a regular file with one link) but lies outside the drive.
TEST(BinaryStartDirectory, AFileMountedOntoTheFillFileIsRefused) {
  TempDir drive;
  TempDir outside;
  const std::string victim = outside.path() + "/victim.txt";
  putFile(victim, "keep");
  putFile(drive / fillName, "");
  MountOver bind(victim, (drive / fillName).string(), nullptr, MS_BIND, nullptr);
  if (!bind.available()) GTEST_SKIP() << bind.reason();
  ChildProcess run(padoutOnSizedDrive(drive.path(), {"/N:10"}));
  EXPECT_EQ(run.finish(kChildLimit), 75) << run.errors();
  EXPECT_EQ(fileContent(victim), "keep");
}

// Started in a directory that a mount has since covered: the run fills the
// directory it was started in, not what its name leads to now.
TEST(BinaryStartDirectory, AMountOverItChangesNothing) {
  TempDir start;
  putFile(start / "MARK", "");
  UniqueFd held(::open(start.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(held.get(), 0);
  MountOver cover("padout-cover", start.path(), "tmpfs", 0, "size=64k");
  if (!cover.available()) GTEST_SKIP() << cover.reason();
  expectCountedRunFills(held.get());
  EXPECT_TRUE(namesIn(start.path()).empty()) << "filled the mount on top";
}

// A chain of directories whose path is longer than the system takes in one
// call; removed from the bottom at the end.
class DeepDirectory {
 public:
  explicit DeepDirectory(const std::string& top) {
    levels_.emplace_back(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (depth() <= PATH_MAX && levels_.back().get() >= 0) {
      int parent = levels_.back().get();
      if (::mkdirat(parent, kPart.c_str(), 0755) != 0) break;
      levels_.emplace_back(::openat(parent, kPart.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
  }
  ~DeepDirectory() {
    ::unlinkat(bottom(), fillName.c_str(), 0);
    for (size_t level = levels_.size() - 1; level > 0; --level) {
      levels_[level] = UniqueFd();
      ::unlinkat(levels_[level - 1].get(), kPart.c_str(), AT_REMOVEDIR);
    }
  }
  DeepDirectory(const DeepDirectory&) = delete;
  DeepDirectory& operator=(const DeepDirectory&) = delete;

  size_t depth() const { return (levels_.size() - 1) * (kPart.size() + 1); }
  int bottom() const { return levels_.back().get(); }

 private:
  const std::string kPart = std::string(200, 'd');
  std::vector<UniqueFd> levels_;
};

TEST(BinaryStartDirectory, DeeperThanTheSystemsPathLimitWorks) {
  TempDir top;
  DeepDirectory deep(top.path());
  ASSERT_GT(deep.depth(), static_cast<size_t>(PATH_MAX));
  expectCountedRunFills(deep.bottom());
}

// Two milliseconds or more for each block of 512, so a run lasts until the
// test ends it.
const std::vector<std::string> kSlowDrive{"--capacity", "4194304", "--delay-us", "2000"};
constexpr auto kChangeLimit = kRunLimit;

// The count on row 5 is shown once the fill file is open.
bool fillUnderWay(const PtyScreen& screen) {
  return screen.rowText(5).find("bytes") != std::string::npos;
}

bool exited(const PtyScreen& screen) { return screen.hasExited(); }

class SlowDriveEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!drive_.available()) GTEST_SKIP() << drive_.reason();
  }
  const std::string& drivePath() const { return drive_.path(); }

 private:
  FaultFsMount drive_{PADOUT_FAULTFS, kSlowDrive};
};

// A shell running a script goes on after a program that ends normally with
// 130, taking it for one that handled the key; a run ended by the key must
// stop the loop.
TEST_F(SlowDriveEnd, BreakKeyStopsAScriptsLoopOfRuns) {
  TempDir outside;
  const std::string log = outside.path() + "/log";
  PtyOptions options = padoutIn(drivePath());
  options.program = "/bin/bash";
  options.args = {"-c",
                  "for run in 1 2 3; do \"$0\" /N:3000000; echo \"run $run: $?\" >>\"$1\"; done; "
                  "echo finished >>\"$1\"",
                  PADOUT_BINARY, log};
  PtyScreen screen(options);
  ASSERT_TRUE(screen.waitFor(fillUnderWay, kChangeLimit)) << screen.screenText();
  screen.sendKeys("\x03");
  ASSERT_TRUE(screen.waitFor(std::regex("Hit any key to return to system"), kChangeLimit))
      << screen.screenText();
  pressUntilExit(screen, "x");
  EXPECT_EQ(screen.waitExit(kRunLimit), 130);
  EXPECT_EQ(screen.killedBy(), SIGINT);
  EXPECT_FALSE(fs::exists(log)) << fileContent(log);
}

// Whoever started padout ignoring a signal keeps it ignored: the break key
// does nothing, and SIGTERM, which still ends the run, is not raised again.
TEST_F(SlowDriveEnd, ASignalIgnoredAtStartIsNeverRaised) {
  PtyOptions options = padoutIn(drivePath());
  options.program = "/bin/bash";
  options.args = {"-c", "trap '' INT TERM; exec \"$0\"", PADOUT_BINARY};
  PtyScreen screen(options);
  ASSERT_TRUE(screen.waitFor(fillUnderWay, kChangeLimit)) << screen.screenText();
  screen.sendKeys("\x03");
  EXPECT_FALSE(screen.waitFor(exited, 500ms));
  screen.sendSignal(SIGTERM);
  EXPECT_EQ(screen.waitExit(kRunLimit), 143);
  EXPECT_EQ(screen.killedBy(), 0);
}

// The start directory is drive C: a core file made there would land in it.
TEST_F(SlowDriveEnd, QuitLeavesNoCoreFile) {
  TempDir start;
  PtyOptions options = padoutIn(start.path(), "D=" + drivePath());
  options.args = {"/D:D"};
  options.coreFiles = true;
  PtyScreen screen(options);
  ASSERT_TRUE(screen.waitFor(fillUnderWay, kChangeLimit)) << screen.screenText();
  screen.sendSignal(SIGQUIT);
  EXPECT_EQ(screen.waitExit(kRunLimit), 131);
  EXPECT_EQ(screen.killedBy(), SIGQUIT);
  EXPECT_TRUE(namesIn(start.path()).empty());
}

// A crash's core file would land in the start directory, the drive.
TEST_F(SlowDriveEnd, ACrashLeavesNoCoreFileOnTheDrive) {
  PtyOptions options = padoutIn(drivePath());
  options.coreFiles = true;
  PtyScreen screen(options);
  ASSERT_TRUE(screen.waitFor(fillUnderWay, kChangeLimit)) << screen.screenText();
  screen.sendSignal(SIGSEGV);
  EXPECT_EQ(screen.waitExit(kRunLimit), 128 + SIGSEGV);
  EXPECT_EQ(screen.killedBy(), SIGSEGV);
  EXPECT_EQ(namesIn(drivePath()), std::vector<std::string>{fillName});
}

// The shell's message after a crash must not land on the count's row.
TEST_F(SlowDriveEnd, ACrashLeavesTheCursorBelowTheText) {
  for (int crash : {SIGSEGV, SIGBUS, SIGABRT}) {
    SCOPED_TRACE(sigabbrev_np(crash));
    PtyScreen screen(padoutIn(drivePath()));
    ASSERT_TRUE(screen.waitFor(fillUnderWay, kChangeLimit)) << screen.screenText();
    screen.sendSignal(crash);
    EXPECT_EQ(screen.waitExit(kRunLimit), 128 + crash);
    EXPECT_EQ(screen.killedBy(), crash);
    EXPECT_NE(screen.rowText(5).find("bytes"), std::string::npos) << screen.screenText();
    expectCursorShownAt(screen, 6, 1);
    expectModesRestored(screen);
  }
}

}  // namespace
}  // namespace padout::tests
