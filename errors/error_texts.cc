/*
 * Turns an error number or fatal code into its text by a linear search of one constant table. Any
 * code has an answer, so callers need no check for an empty result.
 */
#include "errors/error_texts.h"

#include <array>
#include <utility>

namespace padout {

namespace {

// The size is fixed at 48 and must change with the rows. Too many rows fail to compile, but too
// few leave entries of code 0 with an empty text, which errorText(0) would then return. The order
// of rows doesn't matter while the codes are unique.
constexpr std::array<std::pair<uint16_t, std::string_view>, 48> texts{{
    {2, "Syntax error"},
    {3, "Return without subroutine call"},
    {4, "Out of data"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No resume after error"},
    {20, "Resume without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {39, "Case not matched"},
    {40, "Variable needs a value"},
    {50, "Field too long"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "Field statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
    {fatalCode::requiresDos210, "Requires DOS 2.10 or later"},
    {fatalCode::outOfMemory, "Out of memory"},
    {fatalCode::memoryArena, "DOS memory-arena error"},
    {fatalCode::farHeapCorrupt, "Far heap corrupt"},
}};

}  // namespace

// The views point to string literals, so they stay valid for the whole run.
std::string_view errorText(uint16_t code) {
  for (const auto& [number, text] : texts) {
    if (number == code) return text;
  }
  // Numbers without a row, such as 8 or 60, end here, as does fatalCode::breakKey, whose own text
  // is written by the break.
  return "Unprintable error";
}

}  // namespace padout
