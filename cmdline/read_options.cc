#include "cmdline/read_options.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "cmdline/command_line.h"
#include "cmdline/help_screen.h"
#include "cmdline/read_number.h"
#include "driver/text_case.h"
#include "driver/program.h"
#include "driver/run_error.h"
#include "errors/error_numbers.h"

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
void splitPieces(Program& program, std::string workingLine, int slashCount,
                 OptionSlots& optionSlots) {
  for (int pieceNumber = 1; pieceNumber <= slashCount; ++pieceNumber) {
    program.breakCheck();
    std::string piece = takePiece(workingLine);
    if (pieceNumber >= static_cast<int>(optionSlots.size())) raiseError(errorNumber::subscriptOutOfRange);
    optionSlots[pieceNumber] = std::move(piece);
  }
}

// Each test stands on its own; a piece that passes none is ignored.
void testPiece(Program& program, std::string_view piece) {
  RunSettings& settings = program.settings;
  std::string_view prefix;
  if (piece == "/?") showHelp(program);
  if (piece == "/F") settings.fillRequested = "fill";
  if (piece == "/S") settings.quiet = "y";
  if (piece.size() > 3) prefix = piece.substr(0, 3);
  if (prefix == "/D:") settings.driveLetter = std::string(1, piece.back());
  if (prefix == "/N:") settings.byteCount = roundToInt32(readNumber(piece.substr(3)));
}

}  // namespace

void readOptions(Program& program) {
  const std::string line = raisedLetters(trimmedOfSpaces(commandLineText(program.machine.dos())));
  const int slashCount = static_cast<int>(std::count(line.begin(), line.end(), '/'));
  if (slashCount == 0) return;
  OptionSlots optionSlots;
  splitPieces(program, line, slashCount, optionSlots);
  for (int pieceNumber = 1; pieceNumber <= slashCount; ++pieceNumber) {
    program.breakCheck();
    testPiece(program, trimmedOfSpaces(optionSlots[pieceNumber]));
  }
}

}  // namespace padout
