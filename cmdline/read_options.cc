#include "cmdline/read_options.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "cmdline/command_line.h"
#include "cmdline/help_screen.h"
#include "cmdline/read_number.h"
#include "common/error_numbers.h"
#include "common/run_error.h"
#include "common/text_case.h"

namespace padout {

namespace {

// Indices 0 to 10; index 0 is never used, so ten pieces fit.
using OptionSlots = std::array<std::string, 11>;

// Cuts the next piece off the front of the line: up to and including the
// first space, or the whole rest of it.
std::string takePiece(std::string& workingLine) {
  const size_t space = workingLine.find(' ');
  const size_t length = space == std::string::npos ? workingLine.size() : space + 1;
  std::string piece = workingLine.substr(0, length);
  workingLine.erase(0, length);
  return piece;
}

// One piece for every "/" of the line, wherever the "/" characters stand.
void splitPieces(BreakCheck& breakCheck, std::string workingLine, int slashCount,
                 OptionSlots& optionSlots) {
  for (int pieceNumber = 1; pieceNumber <= slashCount; ++pieceNumber) {
    breakCheck();
    std::string piece = takePiece(workingLine);
    if (pieceNumber >= static_cast<int>(optionSlots.size()))
      raiseError(errorNumber::subscriptOutOfRange);
    optionSlots[pieceNumber] = std::move(piece);
  }
}

// "/?", or the help words of other tools, which no command line relied on
// to fill a drive.
bool asksForHelp(std::string_view piece) {
  return piece == "/?" || piece == "/H" || piece == "/HELP";
}

// Each test stands on its own; a piece that passes none is ignored.
void testPiece(RunSettings& settings, std::string_view piece) {
  std::string_view prefix;
  if (piece == "/F") settings.fillRequested = "fill";
  if (piece == "/S") settings.quiet = "y";
  if (piece.size() > 3) prefix = piece.substr(0, 3);
  if (prefix == "/D:") settings.driveLetter = std::string(1, piece.back());
  if (prefix == "/N:") settings.byteCount = roundToInt32(readNumber(piece.substr(3)));
}

}  // namespace

void readOptions(platform::Dos& dos, RunSettings& settings, Console& console,
                 BreakCheck& breakCheck, ProgramEnding& ending, platform::HostFamily host) {
  const std::string line = raisedLetters(trimmedOfSpaces(commandLineText(dos)));
  const int slashCount = static_cast<int>(std::count(line.begin(), line.end(), '/'));
  if (slashCount == 0) return;
  OptionSlots optionSlots;
  splitPieces(breakCheck, line, slashCount, optionSlots);
  for (int pieceNumber = 1; pieceNumber <= slashCount; ++pieceNumber) {
    breakCheck();
    const std::string_view piece = trimmedOfSpaces(optionSlots[pieceNumber]);
    // The first test of every piece; the help screen never returns.
    if (asksForHelp(piece)) showHelp(console, breakCheck, ending, host);
    testPiece(settings, piece);
  }
}

}  // namespace padout
