// Arbitrary command tails through the option reader, and arbitrary count
// texts through the number reading: every input must end in one of the ways
// the program defines, with nothing left to the sanitizers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmdline/read_number.h"
#include "cmdline/read_options.h"
#include "common/program_end.h"
#include "common/run_error.h"
#include "platform/memory/memory_machine.h"
#include "tests/program_probe.h"

namespace {

using padout::Program;
using padout::ProgramEnd;
using padout::ProgramProbe;
using padout::RunError;
using padout::RunSettings;

// Aborts rather than asserts, so that a broken rule is a crash in a build with NDEBUG as well.
void require(bool holds) {
  if (!holds) std::abort();
}

bool untouched(const RunSettings& settings) {
  return settings.fillRequested.empty() && settings.quiet.empty() && settings.driveLetter.empty() &&
         settings.byteCount == 0;
}

bool wellFormed(const RunSettings& settings) {
  return (settings.fillRequested.empty() || settings.fillRequested == "fill") &&
         (settings.quiet.empty() || settings.quiet == "y") && settings.driveLetter.size() <= 1 &&
         settings.fillChar.empty();
}

void readTail(std::string_view tail) {
  padout::platform::memory::MemoryMachine machine;
  machine.setCommandTail(std::string(tail));
  Program program(machine);
  try {
    padout::ProgramProbe::readOptions(program);
  } catch (const RunError& error) {
    require(error.code == 6 || error.code == 9 || error.code == 13);
    // The eleventh "/" fails before any piece is tested.
    if (error.code == 9) require(untouched(ProgramProbe::settings(program)));
  } catch (const ProgramEnd& end) {
    // No signal or key is set on this machine, so the help page is the one end expected here:
    // status 0, its title on row 1 and no fill file.
    require(end.status == 0);
    require(machine.rowText(1).starts_with("PADout "));
    require(machine.file('C', "FILL$$$$.UP") == nullptr);
  }
  // Reached after an error as well, so settings left half read must still hold only known values.
  require(wellFormed(ProgramProbe::settings(program)));
}

void readCount(std::string_view text) {
  double value = 0;
  try {
    value = padout::readNumber(text);
  } catch (const RunError& error) {
    // readNumber raises just these two: 6 for overflow and 13 for a type mismatch.
    require(error.code == 6 || error.code == 13);
    return;
  }
  require(std::isfinite(value));
  try {
    const int32_t count = padout::roundToInt32(value);
    // A tie goes to the even neighbour, so the gap may be exactly a half: 2.5 gives 2.
    require(std::fabs(value - count) <= 0.5);
  } catch (const RunError& error) {
    require(error.code == 6);
    // The limits differ because ties go to even: -2147483648.5 rounds up to the lowest int32_t and
    // fits, while 2147483647.5 rounds up to 2147483648 and does not.
    require(!(value >= -2147483648.5 && value < 2147483647.5));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    readTail(input);
    readCount(input);
  } catch (...) {
    // What the two functions do not catch themselves is an end the program does not define, so it
    // becomes a crash.
    std::abort();
  }
  return 0;
}
