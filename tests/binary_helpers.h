// What the tests of the real binary share: how it is started, what its
// fill file and screen rows hold, and how a run must leave the terminal.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <optional>
#include <regex>
#include <string>

#include "tests/file_content.h"
#include "tests/fill_name.h"
#include "tests/pty_screen.h"

namespace padout::tests {

// A bound against a hung run, never a measure of speed.
inline constexpr auto kRunLimit = std::chrono::seconds(60);
// How long a row must stay as it is to count as standing still: longer
// than a loaded machine holds a running fill up.
inline constexpr auto kRowSteadyFor = std::chrono::seconds(1);

// Waits, within kRunLimit, until `row` has not changed for kRowSteadyFor.
inline bool waitUntilRowStands(PtyScreen& screen, int row) {
  std::string last = screen.rowText(row);
  auto since = PtyScreen::Clock::now();
  return screen.waitFor(
      [&](const PtyScreen& now) {
        std::string text = now.rowText(row);
        if (text != last) {
          last = text;
          since = PtyScreen::Clock::now();
        }
        return PtyScreen::Clock::now() - since >= kRowSteadyFor;
      },
      kRunLimit);
}

// The key prompt discards the keys typed before it waits, so a key that
// comes in that moment is pressed again, until the run ends or kRunLimit
// passes; true when it ended.
inline bool pressUntilExit(PtyScreen& screen, const std::string& key) {
  auto exited = [](const PtyScreen& s) { return s.hasExited(); };
  auto deadline = PtyScreen::Clock::now() + kRunLimit;
  while (PtyScreen::Clock::now() < deadline) {
    screen.sendKeys(key);
    if (screen.waitFor(exited, std::chrono::seconds(2))) return true;
  }
  return false;
}

inline bool allZeros(const std::string& content) {
  return std::all_of(content.begin(), content.end(), [](char c) { return c == '0'; });
}

inline std::string paddedRow(const std::string& text) {
  std::string row = text;
  row.resize(80, ' ');
  return row;
}

// An unlimited fill's step written from `column` on (5 on the screen, 1
// in redirected output): a blank, the digits, blanks up to column 14, then
// "bytes" in columns 15 to 19.
inline std::string progressLine(long count, std::size_t column = 1) {
  std::string line = std::string(column - 1, ' ') + " " + std::to_string(count);
  line.resize(14, ' ');
  return line + "bytes";
}

// The binary started in `startDir`, with PADOUT_DRIVES set to `drives` or
// removed, and no printer.
inline PtyOptions padoutIn(const std::string& startDir,
                           std::optional<std::string> drives = std::nullopt) {
  PtyOptions options;
  options.program = PADOUT_BINARY;
  options.workingDir = startDir;
  options.env["PADOUT_DRIVES"] = std::move(drives);
  options.env["PADOUT_PRINTER"] = std::nullopt;
  return options;
}

inline void expectCursorShownAt(const PtyScreen& screen, int row, int col) {
  CursorState cursor = screen.cursor();
  EXPECT_EQ(cursor.row, row);
  EXPECT_EQ(cursor.col, col);
  EXPECT_TRUE(cursor.visible);
}

inline void expectModesRestored(const PtyScreen& screen) {
  termios now = screen.slaveTermios();
  const termios& before = screen.startTermios();
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_cflag, before.c_cflag);
  EXPECT_EQ(0, std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc));
}

// The count of an unlimited fill's progress line, on whichever row holds it.
inline std::optional<long> countShown(const PtyScreen& screen) {
  static const std::regex progress("(^|\n)     ([0-9]+) +bytes *(\n|$)");
  std::smatch found;
  std::string shown = screen.screenText();
  if (!std::regex_search(shown, found, progress)) return std::nullopt;
  return std::stol(found[2]);
}

// Waits at most `limit` for the count to be seen changing three times
// within a second.
inline bool countMovesThriceInASecond(PtyScreen& screen, PtyScreen::Clock::duration limit) {
  std::deque<PtyScreen::Clock::time_point> changes;
  std::optional<long> last;
  return screen.waitFor(
      [&](const PtyScreen& now) {
        std::optional<long> count = countShown(now);
        if (!count || count == last) return false;
        last = count;
        changes.push_back(PtyScreen::Clock::now());
        if (changes.size() > 4) changes.pop_front();
        return changes.size() == 4 && changes.back() - changes.front() <= std::chrono::seconds(1);
      },
      limit);
}

}  // namespace padout::tests
