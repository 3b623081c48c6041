#include "cmdline/read_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "common/error_numbers.h"
#include "common/run_error.h"

namespace padout {

namespace {

// Digits past these are dropped, not rounded.
constexpr size_t significantDigitsKept = 18;
// Far beyond any double, small enough that sums of them stay in int64_t.
constexpr int64_t exponentLimit = 1'000'000;

struct Reading {
  double value = 0;
  // Written as a whole number: sign and digits only, or a radix form with
  // digits.
  bool whole = false;
  bool tooLarge = false;
};

bool isLetter(int character, char upperCase) {
  return character == upperCase || character == upperCase + ('a' - 'A');
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // The next character as an unsigned byte, or -1 at the end.
  int peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }
  void take() { ++at_; }
  bool takeIf(int character) {
    if (peek() != character) return false;
    take();
    return true;
  }
  // A sign if one stands here: true for "-".
  bool takeSign() {
    if (takeIf('-')) return true;
    takeIf('+');
    return false;
  }
  void skip(std::string_view blanks) {
    while (peek() >= 0 && blanks.find(static_cast<char>(peek())) != std::string_view::npos) {
      take();
    }
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// Inside a decimal number these are passed over wherever they stand.
void skipDecimalBlanks(Cursor& in) { in.skip(" \t\n\r"); }

std::optional<unsigned> digitValue(int character, unsigned base) {
  unsigned value = 0;
  if (character >= '0' && character <= '9') {
    value = static_cast<unsigned>(character - '0');
  } else if (character >= 'A' && character <= 'F') {
    value = static_cast<unsigned>(character - 'A' + 10);
  } else if (character >= 'a' && character <= 'f') {
    value = static_cast<unsigned>(character - 'a' + 10);
  } else {
    return std::nullopt;
  }
  if (value >= base) return std::nullopt;
  return value;
}

// After "&": "&H" hexadecimal, "&O" or a bare "&" octal.
Reading readRadix(Cursor& in) {
  in.take();
  unsigned base = 8;
  if (isLetter(in.peek(), 'H')) {
    base = 16;
    in.take();
  } else if (isLetter(in.peek(), 'O')) {
    in.take();
  }
  const bool negative = in.takeSign();
  uint32_t digits = 0;
  bool anyDigit = false;
  while (std::optional<unsigned> digit = digitValue(in.peek(), base)) {
    const uint64_t next = uint64_t{digits} * base + *digit;
    // The digit that would not fit in 32 bits ends the number.
    if (next > std::numeric_limits<uint32_t>::max()) break;
    digits = static_cast<uint32_t>(next);
    anyDigit = true;
    in.take();
  }
  // A short value is a 16-bit integer unless "&" asks for the long reading.
  const bool shortReading = digits < 65536 && in.peek() != '&';
  const double value = shortReading ? static_cast<int16_t>(digits) : static_cast<int32_t>(digits);
  return {negative ? -value : value, anyDigit, false};
}

struct DecimalDigits {
  std::string kept;
  // The power of ten that the kept digits are to be scaled by.
  int64_t scale = 0;
  bool anyDigit = false;
  bool point = false;
};

void readMantissa(Cursor& in, DecimalDigits& digits) {
  for (;;) {
    skipDecimalBlanks(in);
    const int character = in.peek();
    if (character == '.' && !digits.point) {
      digits.point = true;
      in.take();
      continue;
    }
    if (character < '0' || character > '9') return;
    in.take();
    digits.anyDigit = true;
    const bool leadingZero = digits.kept.empty() && character == '0';
    if (!leadingZero && digits.kept.size() < significantDigitsKept) {
      digits.kept += static_cast<char>(character);
      if (digits.point) --digits.scale;
    } else if (leadingZero && digits.point) {
      --digits.scale;
    } else if (!leadingZero && !digits.point) {
      ++digits.scale;  // a dropped digit before the point still counts
    }
  }
}

// "E" or "D", an optional sign and digits; no digits is an exponent of 0.
int64_t readExponent(Cursor& in) {
  skipDecimalBlanks(in);
  const bool negative = in.takeSign();
  int64_t exponent = 0;
  for (;;) {
    skipDecimalBlanks(in);
    const int character = in.peek();
    if (character < '0' || character > '9') break;
    in.take();
    if (exponent < exponentLimit) exponent = exponent * 10 + (character - '0');
  }
  return negative ? -exponent : exponent;
}

// The nearest double to the kept digits, from the standard library's
// correctly rounded conversion.
Reading nearestDouble(const DecimalDigits& digits, int64_t exponent, bool negative) {
  Reading reading;
  if (digits.kept.empty()) {
    reading.value = negative ? -0.0 : 0.0;
    return reading;
  }
  const int64_t power = std::clamp(digits.scale + exponent, -exponentLimit, exponentLimit);
  const std::string text = digits.kept + "e" + std::to_string(power);
  const std::from_chars_result result =
      std::from_chars(text.data(), text.data() + text.size(), reading.value);
  if (result.ec == std::errc::result_out_of_range) {
    // Out of range one way or the other: the leading digit's power tells which.
    reading.tooLarge = power + static_cast<int64_t>(digits.kept.size()) > 1;
    reading.value = reading.tooLarge ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (negative) reading.value = -reading.value;
  return reading;
}

Reading readDecimal(Cursor& in) {
  skipDecimalBlanks(in);
  const bool negative = in.takeSign();
  DecimalDigits digits;
  readMantissa(in, digits);
  bool exponentLetter = false;
  int64_t exponent = 0;
  if (isLetter(in.peek(), 'E') || isLetter(in.peek(), 'D')) {
    in.take();
    exponentLetter = true;
    exponent = readExponent(in);
  }
  Reading reading = nearestDouble(digits, exponent, negative);
  reading.whole = digits.anyDigit && !digits.point && !exponentLetter;
  skipDecimalBlanks(in);
  return reading;
}

bool within(double value, double lowest, double highest) {
  return value >= lowest && value <= highest;
}

// "#" and "!" are taken as they stand; "%" and "&" ask for an integer type.
void checkSuffix(int suffix, const Reading& reading) {
  if (suffix == '%' && !(reading.whole && within(reading.value, -32768, 32767))) {
    raiseError(errorNumber::typeMismatch);
  }
  if (suffix == '&' && !(reading.whole && within(reading.value, -2147483648.0, 2147483647.0))) {
    raiseError(errorNumber::typeMismatch);
  }
}

}  // namespace

double readNumber(std::string_view text) {
  Cursor in(text);
  in.skip(" \t\n");
  const Reading reading = in.peek() == '&' ? readRadix(in) : readDecimal(in);
  checkSuffix(in.peek(), reading);
  if (reading.tooLarge) raiseError(errorNumber::overflow);
  return reading.value;
}

int32_t roundToInt32(double value) {
  double rounded = std::floor(value);
  const double fraction = value - rounded;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) rounded += 1.0;
  if (!within(rounded, -2147483648.0, 2147483647.0)) raiseError(errorNumber::overflow);
  return static_cast<int32_t>(rounded);
}

}  // namespace padout
