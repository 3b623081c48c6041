// padout.exe in a pseudo-terminal under Wine, whose console draws on the
// terminal: what the user sees, the keys, and how the run ends. The drive is
// a sized one on a letter of a private Wine prefix; nothing reaches Z: or C:.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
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

constexpr const char* kWine = "/usr/bin/wine";

// A prefix of its own, made once for the whole test program, with the
// letter M: mapped to a fresh directory for each test.
class WineConsole : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* binary = std::getenv("PADOUT_WINDOWS_BINARY");
    if (binary == nullptr || access(kWine, X_OK) != 0) return;
    prefix_ = new TempDir("padout-wine-console");
    // One server for all the tests, so that none meets one that is just
    // leaving.
    std::string make = std::string(PADOUT_SOURCE_DIR) + "/scripts/wine-prefix.sh '" +
                       prefix_->path() + "' >/dev/null 2>&1 && { WINEPREFIX='" + prefix_->path() +
                       "' wineserver -p >/dev/null 2>&1; true; }";
    if (std::system(make.c_str()) == 0) binary_ = binary;
  }
  static void TearDownTestSuite() {
    if (prefix_ == nullptr) return;
    std::string stop = "WINEPREFIX='" + prefix_->path() + "' wineserver -k 2>/dev/null";
    std::system(stop.c_str());
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override {
    if (binary_.empty()) {
      GTEST_SKIP() << "no padout.exe to run (PADOUT_WINDOWS_BINARY) or no Wine";
    }
    std::filesystem::path letter = std::filesystem::path(prefix_->path()) / "dosdevices" / "m:";
    std::filesystem::remove(letter);
    std::filesystem::create_directory_symlink(drive_.path(), letter);
  }

  PtyOptions padoutOnM(std::vector<std::string> args, const std::string& size = "256K") {
    PtyOptions options;
    options.program = kWine;
    options.args = {binary_};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.workingDir = drive_.path();
    options.env["WINEPREFIX"] = prefix_->path();
    options.env["WINEDEBUG"] = "-all";
    options.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
    options.env["PADOUT_DRIVES"] = "M=M:\\:" + size;
    options.env["PADOUT_PRINTER"] = std::nullopt;
    return options;
  }
  std::string fill() const { return fileContent(drive_.path() + "/" + fillName); }

  static inline TempDir* prefix_ = nullptr;
  static inline std::string binary_;
  TempDir drive_;
};

// Started by `wine` in a terminal, padout.exe is the only process of the
// console Wine makes for it, as after a double-click: so the runs here name
// the fill they mean.
TEST_F(WineConsole, AloneInItsConsoleWithNoArgumentItShowsTheHelpAndWaitsForAKey) {
  auto exited = [](const PtyScreen& screen) { return screen.hasExited(); };
  PtyScreen screen(padoutOnM({}));
  ASSERT_TRUE(screen.waitFor(std::regex("Press any key to close this window"), kRunLimit))
      << screen.screenText();
  EXPECT_EQ(screen.rowText(1), paddedRow("PADout .......... Drive Space Fill Utility ........"));
  EXPECT_EQ(screen.rowText(22), paddedRow("or read README-Windows.txt."));
  EXPECT_FALSE(screen.waitFor(exited, 500ms)) << "the window would close unread";
  screen.sendKeys("x\r");
  EXPECT_EQ(screen.waitExit(kRunLimit), 0) << screen.screenText();
  EXPECT_FALSE(std::filesystem::exists(drive_.path() + "/" + fillName));
  expectModesRestored(screen);
}

TEST_F(WineConsole, ShowsTheCountInTheConsoleAndGivesTheCursorBack) {
  PtyOptions options = padoutOnM({"/F"});
  options.prePrinted = "an earlier command's output\r\n";
  PtyScreen screen(options);
  ASSERT_EQ(screen.waitExit(kRunLimit), 0) << screen.screenText();
  std::string written = fill();
  EXPECT_EQ(written.size(), 256u * 1024);
  EXPECT_TRUE(allZeros(written));
  std::string row5 = screen.rowText(5);
  EXPECT_EQ(row5.substr(14, 5), "bytes") << screen.screenText();
  EXPECT_EQ(row5.substr(0, 5), "     ");
  EXPECT_EQ(screen.rowText(1), paddedRow("")) << "the screen was cleared";
  expectCursorShownAt(screen, 20, 1);
}

// Wine's console host reads the terminal as it finds it: Ctrl+C reaches
// the run as the terminal's interrupt, which Wine turns into the console's
// Ctrl+C event, and a key for the prompt arrives with its line.
TEST_F(WineConsole, CtrlCBreaksTheFillAndAKeyEndsThePrompt) {
  PtyScreen screen(padoutOnM({"/F"}, "512M"));
  ASSERT_TRUE(screen.waitFor(std::regex("bytes"), kRunLimit)) << screen.screenText();
  screen.sendKeys("\x03");
  ASSERT_TRUE(screen.waitFor(std::regex("\\*Break\\*"), kRunLimit)) << screen.screenText();
  EXPECT_TRUE(screen.waitFor(std::regex("Hit any key"), kRunLimit)) << screen.screenText();
  EXPECT_TRUE(pressUntilExit(screen, "x\r")) << screen.screenText();
  EXPECT_EQ(screen.waitExit(kRunLimit), 130) << screen.screenText();
  std::string written = fill();
  EXPECT_LT(written.size(), 512u << 20) << "broken off early";
  EXPECT_TRUE(allZeros(written));
  expectModesRestored(screen);
}

// The break key at the prompt is a request, as a terminal's is: the
// prompt waits on for a key.
TEST_F(WineConsole, CtrlCAtThePromptIsNoKey) {
  auto exited = [](const PtyScreen& screen) { return screen.hasExited(); };
  PtyScreen screen(padoutOnM({"/F"}, "512M"));
  ASSERT_TRUE(screen.waitFor(std::regex("bytes"), kRunLimit)) << screen.screenText();
  screen.sendKeys("\x03");
  ASSERT_TRUE(screen.waitFor(std::regex("Hit any key"), kRunLimit)) << screen.screenText();
  // Past the moment the prompt discards what was typed before it.
  EXPECT_FALSE(screen.waitFor(exited, 300ms));
  screen.sendKeys("\x03");
  EXPECT_FALSE(screen.waitFor(exited, 1s)) << "the break key answered the prompt";
  EXPECT_TRUE(pressUntilExit(screen, "x\r")) << screen.screenText();
  EXPECT_EQ(screen.waitExit(kRunLimit), 130) << screen.screenText();
  expectModesRestored(screen);
}

// Ctrl+S and Ctrl+P are keys only where the terminal hands them over as
// they are typed.
TEST_F(WineConsole, CtrlSPausesTheFill) {
  PtyScreen screen(padoutOnM({"/F"}, "512M"));
  ASSERT_TRUE(screen.waitFor(std::regex("bytes"), kRunLimit)) << screen.screenText();
  termios modes = screen.slaveTermios();
  if ((modes.c_lflag & ICANON) != 0 || (modes.c_iflag & IXON) != 0) {
    screen.sendKeys("\x03");
    screen.waitFor(std::regex("Hit any key"), kRunLimit);
    pressUntilExit(screen, "x\r");
    GTEST_SKIP() << "Wine's console host leaves the terminal in line mode with flow "
                    "control on: Ctrl+S stops the terminal instead of reaching the run";
  }
  screen.sendKeys("\x13");
  ASSERT_TRUE(waitUntilRowStands(screen, 5)) << "the count never stood still";
  std::string paused = screen.rowText(5);
  auto moved = [&](const PtyScreen& s) { return s.rowText(5) != paused; };
  EXPECT_FALSE(screen.waitFor(moved, kRowSteadyFor)) << "the count stands while paused";
  // The break key ends a pause; only the next one breaks the run.
  screen.sendKeys("\x03");
  EXPECT_TRUE(screen.waitFor(moved, kRunLimit)) << "the pause went on";
  EXPECT_EQ(screen.screenText().find("Hit any key"), std::string::npos) << screen.screenText();
  screen.sendKeys("\x03");
  EXPECT_TRUE(screen.waitFor(std::regex("Hit any key"), kRunLimit)) << screen.screenText();
  EXPECT_TRUE(pressUntilExit(screen, "x")) << screen.screenText();
  EXPECT_EQ(screen.waitExit(kRunLimit), 130);
}

// A console of 24 rows, one short of the grid, on a drive that lasts: the
// count is seen changing three times within a second, and the break and
// its prompt are seen too.
TEST_F(WineConsole, CountMovesOnAConsoleOf80x24) {
  FaultFsMount paced(PADOUT_FAULTFS, {"--rate", "60000"});
  if (!paced.available()) GTEST_SKIP() << paced.reason();
  std::filesystem::path letter = std::filesystem::path(prefix_->path()) / "dosdevices" / "m:";
  std::filesystem::remove(letter);
  std::filesystem::create_directory_symlink(paced.path(), letter);
  PtyOptions options = padoutOnM({"/F"});
  options.env["PADOUT_DRIVES"] = "M=M:\\";
  options.workingDir = paced.path();
  options.rows = 24;
  PtyScreen screen(options);
  EXPECT_TRUE(countMovesThriceInASecond(screen, kRunLimit)) << "the count did not move:\n"
                                                            << screen.screenText();
  screen.sendKeys("\x03");
  EXPECT_TRUE(screen.waitFor(std::regex("\\*Break\\*"), kRunLimit)) << screen.screenText();
  EXPECT_TRUE(screen.waitFor(std::regex("Hit any key"), kRunLimit)) << screen.screenText();
  pressUntilExit(screen, "x\r");
  EXPECT_EQ(screen.waitExit(kRunLimit), 130) << screen.screenText();
  std::filesystem::remove(letter);
}

// A console of 12 rows: the message on row 20 and the help screen's last
// rows are seen, and the shell's next line comes below them.
TEST_F(WineConsole, ASmallConsoleShowsTheLastTextAndTheShellGoesBelow) {
  struct Case {
    std::vector<std::string> args;
    std::string last;
    int exitStatus;
  };
  for (const Case& run :
       {Case{{"/D:Q"}, "Invalid Drive", 76}, Case{{"/?"}, "or read README-Windows.txt.", 0}}) {
    SCOPED_TRACE(run.last);
    PtyOptions options = padoutOnM(run.args);
    options.rows = 12;
    PtyScreen screen(options);
    ASSERT_EQ(screen.waitExit(kRunLimit), run.exitStatus) << screen.screenText();
    std::string shown = screen.screenText();
    std::size_t at = shown.find(run.last);
    ASSERT_NE(at, std::string::npos) << shown;
    auto before = shown.begin() + static_cast<std::ptrdiff_t>(at);
    int row = static_cast<int>(std::count(shown.begin(), before, '\n')) + 1;
    EXPECT_GT(screen.cursor().row, row) << shown;
  }
}

// With standard output redirected the file gets what the Linux build
// writes, and the console shows what the Linux build's terminal shows.
TEST_F(WineConsole, ARedirectedRunWritesAndShowsWhatTheLinuxBuildDoes) {
  TempDir outside;
  PtyOptions options = padoutOnM({"/N:700"});
  options.prePrinted = "an earlier command's output\r\n";
  options.stdoutTarget = StdoutTarget::File;
  options.stdoutFile = outside.path() + "/windows";
  PtyScreen screen(options);
  ASSERT_EQ(screen.waitExit(kRunLimit), 0);
  EXPECT_EQ(fill(), std::string(700, '0'));

  TempDir linuxDrive;
  PtyOptions onLinux = padoutIn(linuxDrive.path(), "C=" + linuxDrive.path() + ":256K");
  onLinux.args = {"/N:700"};
  onLinux.stdoutTarget = StdoutTarget::File;
  onLinux.stdoutFile = outside.path() + "/linux";
  onLinux.prePrinted = options.prePrinted;
  PtyScreen linuxScreen(onLinux);
  ASSERT_EQ(linuxScreen.waitExit(kRunLimit), 0);
  EXPECT_EQ(fileContent(outside.path() + "/windows"), fileContent(outside.path() + "/linux"));
  EXPECT_EQ(screen.screenText(), linuxScreen.screenText());
}

}  // namespace
}  // namespace padout::tests
