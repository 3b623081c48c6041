// The rules every machine's DOS keeps, written once: each machine gives a
// fixture over its own drive, and the same table of cases runs on it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/vectors.h"

namespace padout::tests {

class DosFixture {
 public:
  virtual ~DosFixture() = default;
  // The machine's DOS, made on first use, once the drive is set up.
  virtual platform::Dos& dos() = 0;
  // The drive the cases work on, its root empty at the start.
  virtual char letter() = 0;
  // A letter that names no drive.
  virtual char missingLetter() = 0;
  // Before dos(): the drive holds `bytes` in all.
  virtual void sizeDrive(uint64_t bytes) = 0;
  // A file below the drive's root; "/" parts name directories.
  virtual void putFile(const std::string& name, const std::string& content) = 0;
  virtual void makeReadOnly(const std::string& name) = 0;
  virtual std::string fileContent(const std::string& name) = 0;
  virtual bool fileExists(const std::string& name) = 0;
  // The drive's root goes away; the drive stays mapped.
  virtual void removeRoot() = 0;
  // What handles 1 and 2 were given.
  virtual std::string standardOutput() = 0;
  // Before dos(): no printer answers.
  virtual void unplugPrinter() = 0;
  virtual void setCriticalErrorHandler(platform::CriticalErrorHandler* handler) = 0;
};

struct DosContractCase {
  const char* name;
  void (*check)(DosFixture& fixture);
};

const std::vector<DosContractCase>& dosContractCases();

inline void PrintTo(const DosContractCase& contractCase, std::ostream* out) {
  *out << contractCase.name;
}

// For the test names of a parameterised suite over the cases.
inline std::string dosContractCaseName(const ::testing::TestParamInfo<DosContractCase>& info) {
  return info.param.name;
}

}  // namespace padout::tests
