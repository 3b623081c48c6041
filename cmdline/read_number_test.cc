#include "cmdline/read_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "common/run_error.h"

namespace padout {
namespace {

// What a count text gives: the count, or the error number raised.
struct Outcome {
  std::optional<int32_t> count;
  uint16_t error = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome counted(int32_t count) { return {count, 0}; }
Outcome failed(uint16_t error) { return {std::nullopt, error}; }

Outcome byteCountOf(std::string_view text) {
  try {
    return counted(roundToInt32(readNumber(text)));
  } catch (const RunError& error) {
    return failed(error.code);
  }
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  if (outcome.count) return out << "count " << *outcome.count;
  return out << "error " << outcome.error;
}

uint16_t errorOfReading(std::string_view text) {
  try {
    readNumber(text);
  } catch (const RunError& error) {
    return error.code;
  }
  return 0;
}

struct CountCase {
  std::string text;
  Outcome outcome;
};

TEST(ReadNumber, CountExamplesGiveTheirByteCount) {
  const CountCase cases[] = {
      {"100", counted(100)},
      {"0", counted(0)},
      {"-5", counted(-5)},
      {"+5", counted(5)},
      {"12ABC", counted(12)},
      {"ABC", counted(0)},
      {"1,000", counted(1)},
      {"1.2.3", counted(1)},
      {"1E3", counted(1000)},
      {"1.5E1", counted(15)},
      {"2D2", counted(200)},
      {"1E-2", counted(0)},
      {"0.5", counted(0)},
      {"1.5", counted(2)},
      {"2.5", counted(2)},
      {"2.51", counted(3)},
      {"3.5", counted(4)},
      {"&H10", counted(16)},
      {"&O17", counted(15)},
      {"&17", counted(15)},
      {"&HFFFF", counted(-1)},
      {"100%", counted(100)},
      {"2.5#", counted(2)},
      {"100000%", failed(13)},
      {"2.5%", failed(13)},
      {"2147483647", counted(2147483647)},
      {"-2147483648", counted(-2147483647 - 1)},
      {"2147483647.5", failed(6)},
      {"3000000000", failed(6)},
      {"1E400", failed(6)},
      {"1\t2", counted(12)},
  };
  for (const CountCase& c : cases) {
    EXPECT_EQ(byteCountOf(c.text), c.outcome) << "/N:" << c.text;
  }
}

TEST(ReadNumber, DecimalFormEdges) {
  const CountCase cases[] = {
      // The exponent letter always opens an exponent, digits or not.
      {"1E", counted(1)},
      {"5DAYS", counted(5)},
      {"7d+1", counted(70)},
      // Blanks of every kind are passed over inside the number.
      {" \n 4 2 \r. 5 e 1", counted(425)},
      {"- 8", counted(-8)},
      // No digit at all.
      {"-", counted(0)},
      {".", counted(0)},
      {"--5", counted(0)},
      {"E5", counted(0)},
      // Suffixes, also after blanks.
      {"12 !", counted(12)},
      {"32767%", counted(32767)},
      {"-32768%", counted(-32768)},
      {"32768%", failed(13)},
      {"1E2%", failed(13)},
      {"5.&", failed(13)},
      {"%", failed(13)},
      {"2147483647&", counted(2147483647)},
      {"2147483648&", failed(13)},
      // A suffix check comes before the overflow check.
      {"1E400%", failed(13)},
      {"1E400#", failed(6)},
      // Halves go to the even neighbour, also below zero.
      {"-2.5", counted(-2)},
      {"-3.5", counted(-4)},
      {"-2147483648.5", counted(-2147483647 - 1)},
      {"-2147483649", failed(6)},
  };
  for (const CountCase& c : cases) {
    EXPECT_EQ(byteCountOf(c.text), c.outcome) << "/N:" << c.text;
  }
}

TEST(ReadNumber, RadixFormEdges) {
  const CountCase cases[] = {
      {"&H", counted(0)},
      {"&", counted(0)},
      {"&h1f", counted(31)},
      {"&o777", counted(511)},
      {"&8", counted(0)},
      {"&H8000", counted(-32768)},
      {"&H7FFF", counted(32767)},
      // "&" after the digits asks for the 32-bit reading, and is taken.
      {"&HFFFF&", counted(65535)},
      {"&H10000", counted(65536)},
      {"&HFFFFFFFF", counted(-1)},
      {"&H80000000", counted(-2147483647 - 1)},
      // The digit that does not fit in 32 bits ends the number.
      {"&H123456789", counted(0x12345678)},
      {"&O37777777777", counted(-1)},
      {"&O377777777777", counted(-1)},
      // A sign after the prefix; no blanks skipped in this form.
      {"&H-10", counted(-16)},
      {"&-17", counted(-15)},
      {"&O+7", counted(7)},
      {"&H 10", counted(0)},
      {"  &H10", counted(16)},
      {"&HFFFF%", counted(-1)},
      {"&H-8000%", failed(13)},
      {"&H%", failed(13)},
      {"&H10 &", counted(16)},
  };
  for (const CountCase& c : cases) {
    EXPECT_EQ(byteCountOf(c.text), c.outcome) << "/N:" << c.text;
  }
}

TEST(ReadNumber, KeepsEighteenSignificantDigitsAndDropsTheRest) {
  // The 19th digit would lift the value past the midpoint between 1 and the
  // next double; dropped, it leaves the value at 1.
  EXPECT_EQ(readNumber("1.000000000000000112"), 1.0);
  EXPECT_EQ(readNumber("1.00000000000000012"), std::nextafter(1.0, 2.0));
  // Leading zeros are not significant.
  EXPECT_EQ(readNumber("0000.0001000000000000000112"), readNumber("1.00000000000000011E-4"));
  // Dropped digits before the point still count for the size.
  EXPECT_EQ(readNumber("1234567890123456789999"), 1234567890123456780000.0);
  EXPECT_EQ(readNumber("12345678901234567890123.9"), readNumber("1.23456789012345678E22"));
}

TEST(ReadNumber, RoundsToTheNearestDoubleAtTheEdgesOfRange) {
  EXPECT_EQ(readNumber("1E308"), 1e308);
  EXPECT_EQ(errorOfReading("1E309"), 6);
  EXPECT_EQ(errorOfReading("-1E309"), 6);
  EXPECT_EQ(readNumber("1.79769313486231570E308"), std::numeric_limits<double>::max());
  // From halfway to the next power of two upward is too large.
  EXPECT_EQ(readNumber("1.79769313486231580E308"), std::numeric_limits<double>::max());
  EXPECT_EQ(errorOfReading("1.79769313486231581E308"), 6);
  // Too small reads as 0; the smallest subnormal still counts.
  EXPECT_EQ(readNumber("1E-400"), 0.0);
  EXPECT_EQ(readNumber("-1E-400"), 0.0);
  EXPECT_EQ(readNumber("1E-99999999999999"), 0.0);
  EXPECT_EQ(readNumber("5E-324"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(errorOfReading("9E99999999999999"), 6);
}

TEST(RoundToInt32, HalvesToEvenAndTheSigned32BitRange) {
  const std::pair<double, int32_t> rounded[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-0.5, 0},
      {0.49999999999999994, 0},
      {2147483646.5, 2147483646},
      {-2147483648.0, -2147483647 - 1},
      {-7.0, -7},
  };
  for (auto [value, expected] : rounded) {
    EXPECT_EQ(roundToInt32(value), expected) << value;
  }
  for (double outside :
       {2147483647.5, -2147483648.6, 2147483648.0, std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    try {
      roundToInt32(outside);
      ADD_FAILURE() << outside << " was accepted";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code, 6) << outside;
    }
  }
}

}  // namespace
}  // namespace padout
