// Reading the count of a "/N:" option.
#pragma once

#include <cstdint>
#include <string_view>

namespace padout {

// Reads a number from the start of the text and ignores whatever follows it:
// decimal with an optional point and E or D exponent, or &H / &O / & radix
// forms. Raises error 13 for a "%" or "&" suffix the number does not allow
// and error 6 for a value beyond the largest double.
double readNumber(std::string_view text);

// Rounds halves to the even neighbour; raises error 6 outside int32_t.
int32_t roundToInt32(double value);

}  // namespace padout
