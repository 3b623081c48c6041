// The real binary on terminals smaller than 80 x 25, each run compared with
// the same run at 80 x 25: the count moves while the drive takes data, every
// text of the full screen is seen whole (on the small screen or in the plain
// lines written below it), the key prompt is on the screen while it waits,
// and the shell's next line comes below the last text.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/binary_helpers.h"
#include "tests/faultfs_mount.h"
#include "tests/pty_screen.h"

namespace padout::tests {
namespace {

using namespace std::chrono_literals;

// Bounds on one awaited change; never a measure of speed.
constexpr auto kChangeLimit = kRunLimit;
const std::string kKeyPrompt = "Hit any key to return to system";
const std::string kShellPrompt = "$ padout";

struct TerminalSize {
  int rows;
  int cols;
  // Large enough for a window: the count is drawn while the run lasts.
  bool live() const { return rows >= 8 && cols >= 40; }
};

struct EndState {
  const char* name;
  std::vector<std::string> drive;  // padout_faultfs's options
  std::vector<std::string> args;
  const char* key;  // typed once the fill is under way; empty: none
  int exitStatus;
};

void PrintTo(const EndState& state, std::ostream* out) { *out << state.name; }

// Rows run together as the terminal wraps them.
std::string joined(std::string text) {
  std::erase(text, '\n');
  return text;
}

// A row of the full screen as a pattern: the count (and so the blanks after
// it) and the failing address differ from run to run.
std::regex wholeText(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  std::string escaped = std::regex_replace(text, special, R"(\$&)");
  escaped = std::regex_replace(escaped, std::regex("[0-9A-F]{4}:[0-9A-F]{4}"), "\x01");
  escaped = std::regex_replace(escaped, std::regex("[0-9]+ *"), "[0-9]+ *");
  return std::regex(std::regex_replace(escaped, std::regex("\x01"), "[0-9A-F]{4}:[0-9A-F]{4}"));
}

// The texts of the screen's rows, blanks around them cut, but the shell's.
std::vector<std::string> rowTexts(const PtyScreen& screen, int rows) {
  std::vector<std::string> texts;
  for (int row = 1; row <= rows; ++row) {
    std::string text = screen.rowText(row);
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (text != kShellPrompt) texts.push_back(text);
  }
  return texts;
}

// The 1-based row where `text` last ends on the screen; 0: nowhere.
int rowOf(const PtyScreen& screen, const std::string& text) {
  std::string shown = screen.screenText();
  std::size_t at = shown.rfind(text);
  if (at == std::string::npos) return 0;
  auto before = shown.begin() + static_cast<std::ptrdiff_t>(at);
  return static_cast<int>(std::count(shown.begin(), before, '\n')) + 1;
}

class SmallTerminal : public testing::TestWithParam<std::tuple<TerminalSize, EndState>> {
 protected:
  void SetUp() override {
    drive_.emplace(PADOUT_FAULTFS, std::get<1>(GetParam()).drive);
    if (!drive_->available()) GTEST_SKIP() << drive_->reason();
  }

  // The run at `size`, the cursor on the last row at start, as a shell
  // leaves it; it ends at the key prompt when the state has a key.
  PtyOptions runAt(TerminalSize size) const {
    PtyOptions options = padoutIn(drive_->path());
    options.rows = size.rows;
    options.cols = size.cols;
    options.args = std::get<1>(GetParam()).args;
    options.prePrinted = std::string(static_cast<std::size_t>(size.rows), '\n') + kShellPrompt;
    return options;
  }

  static void expectCountMoves(PtyScreen& screen) {
    EXPECT_TRUE(countMovesThriceInASecond(screen, kChangeLimit)) << "the count did not move:\n"
                                                                 << screen.screenText();
  }

  // Types the state's key once the fill is under way, and waits for the
  // key prompt; false when the state has none.
  bool reachPrompt(PtyScreen& screen, bool live) {
    const EndState& state = std::get<1>(GetParam());
    if (live && !state.drive.empty()) expectCountMoves(screen);
    if (*state.key == '\0') return false;
    std::string fill = drive_->path() + "/" + fillName;
    EXPECT_TRUE(screen.waitFor(
        [&](const PtyScreen&) {
          std::error_code error;
          return std::filesystem::file_size(fill, error) > 2000 && !error;
        },
        kChangeLimit));
    screen.sendKeys(state.key);
    EXPECT_TRUE(screen.waitFor(
        [](const PtyScreen& s) {
          return joined(s.screenText()).find(kKeyPrompt) != std::string::npos;
        },
        kChangeLimit))
        << "no key prompt on the screen:\n"
        << screen.screenText();
    EXPECT_FALSE(screen.waitFor([](const PtyScreen& s) { return s.hasExited(); }, 200ms))
        << "ended without a key";
    return true;
  }

  static void answerPrompt(PtyScreen& screen) {
    if (!pressUntilExit(screen, "x")) ADD_FAILURE() << "the key prompt took no key";
  }

  // The texts of the last screen at 80 x 25.
  std::vector<std::string> fullScreenTexts() {
    PtyScreen screen(runAt({25, 80}));
    if (reachPrompt(screen, true)) answerPrompt(screen);
    EXPECT_EQ(screen.waitExit(kRunLimit), std::get<1>(GetParam()).exitStatus);
    return rowTexts(screen, 25);
  }

  static void expectEverySeenWhole(const PtyScreen& screen, const std::vector<std::string>& texts,
                                   const std::string& when) {
    std::string seen = joined(screen.transcriptText());
    for (const std::string& text : texts) {
      EXPECT_TRUE(std::regex_search(seen, wholeText(text)))
          << when << ", not seen whole: " << text << "\n"
          << screen.transcriptText();
    }
  }

  // The 1-based row of the screen where the last match of `text` ends; 0:
  // none.
  static int rowOfLast(const PtyScreen& screen, const std::string& text, int cols) {
    std::string shown = joined(screen.screenText());
    std::regex pattern = wholeText(text);
    std::ptrdiff_t end = -1;
    for (auto match = std::sregex_iterator(shown.begin(), shown.end(), pattern);
         match != std::sregex_iterator(); ++match) {
      end = match->position() + match->length();
    }
    return end < 0 ? 0 : static_cast<int>((end - 1) / cols) + 1;
  }

  std::optional<FaultFsMount> drive_;
};

TEST_P(SmallTerminal, ShowsEveryTextOfTheFullScreenAndTheShellGoesBelow) {
  const auto& [size, state] = GetParam();
  std::vector<std::string> texts = fullScreenTexts();
  ASSERT_FALSE(texts.empty());
  ASSERT_FALSE(HasFailure()) << "the run at 80x25";
  drive_.emplace(PADOUT_FAULTFS, state.drive);
  ASSERT_TRUE(drive_->available()) << drive_->reason();

  PtyScreen screen(runAt(size));
  if (reachPrompt(screen, size.live())) {
    expectEverySeenWhole(screen, texts, "at the key prompt");
    answerPrompt(screen);
  }
  ASSERT_EQ(screen.waitExit(kRunLimit), state.exitStatus) << screen.transcriptText();
  CursorState cursor = screen.cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.col, 1);
  EXPECT_GT(cursor.row, rowOfLast(screen, texts.back(), size.cols))
      << "the cursor is not below the last text:\n"
      << screen.screenText();

  screen.printOnTerminal("$ next command\r\n");
  ASSERT_TRUE(screen.waitFor(std::regex("next command"), kChangeLimit));
  expectEverySeenWhole(screen, texts, "after the shell's next line");
  std::string seen = joined(screen.transcriptText());
  std::smatch last;
  std::string rest = seen;
  std::regex lastText = wholeText(texts.back());
  while (std::regex_search(rest, last, lastText)) rest = last.suffix();
  EXPECT_NE(rest.find("$ next command"), std::string::npos)
      << "the shell's line is not below the last text:\n"
      << screen.transcriptText();
  expectModesRestored(screen);
}

// A drive that takes 60 kB a second, so a fill lasts; one that is full
// after a few seconds of it.
const std::vector<std::string> kPacedDrive{"--rate", "60000"};

// Made smaller during the run, the window follows and the count moves on;
// made smaller than the smallest window, the break and its prompt come as
// plain lines, and the shell's next line below them.
TEST(ResizedTerminal, MovesTheWindowThenFallsBackToPlainLines) {
  FaultFsMount drive(PADOUT_FAULTFS, kPacedDrive);
  if (!drive.available()) GTEST_SKIP() << drive.reason();
  PtyScreen screen(padoutIn(drive.path()));
  for (TerminalSize size : {TerminalSize{12, 80}, TerminalSize{15, 40}}) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    screen.resize(size.rows, size.cols);
    std::optional<long> first;
    EXPECT_TRUE(screen.waitFor(
        [&](const PtyScreen& s) {
          std::optional<long> now = countShown(s);
          if (!now || s.rowText(5).find("bytes") == std::string::npos) return false;
          if (!first) first = now;
          return *now > *first;
        },
        kChangeLimit))
        << screen.screenText();
  }
  screen.resize(6, 30);
  screen.sendKeys("\x03");
  auto promptShown = [](const PtyScreen& s) {
    return joined(s.screenText()).find(kKeyPrompt) != std::string::npos;
  };
  ASSERT_TRUE(screen.waitFor(promptShown, kChangeLimit)) << screen.screenText();
  std::string shown = joined(screen.screenText());
  EXPECT_LT(shown.find("*Break*"), shown.find(kKeyPrompt)) << screen.screenText();
  pressUntilExit(screen, "x");
  ASSERT_EQ(screen.waitExit(kRunLimit), 130);
  EXPECT_TRUE(screen.cursor().visible);
  EXPECT_GT(screen.cursor().row, rowOf(screen, "Hit any key")) << screen.screenText();
  expectModesRestored(screen);
}
const std::vector<std::string> kPacedSmallDrive{"--rate", "60000", "--capacity", "160000"};

INSTANTIATE_TEST_SUITE_P(
    Sizes, SmallTerminal,
    testing::Combine(testing::Values(TerminalSize{24, 80}, TerminalSize{20, 100},
                                     TerminalSize{12, 80}, TerminalSize{24, 60},
                                     TerminalSize{15, 40}, TerminalSize{7, 80},
                                     TerminalSize{24, 39}),
                     testing::Values(EndState{"FullDrive", kPacedSmallDrive, {}, "", 0},
                                     EndState{"Break", kPacedDrive, {}, "\x03", 130},
                                     EndState{"FatalReport", kPacedDrive, {}, "\x10", 24},
                                     EndState{"InvalidDrive", {}, {"/D:Q"}, "", 76},
                                     EndState{"Help", {}, {"/?"}, "", 0})),
    [](const auto& info) {
      const TerminalSize& size = std::get<0>(info.param);
      return std::to_string(size.cols) + "x" + std::to_string(size.rows) +
             std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace padout::tests
