// The DOS contract on the in-memory machine, which every whole-run test
// stands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/memory/memory_machine.h"
#include "tests/dos_contract.h"

namespace padout::platform::memory {
namespace {

// File requests all go to drive C, which the machine's constructor adds. It has to be there, since
// drive() looks a letter up with at() and throws for an unknown one.
class MemoryDosFixture : public tests::DosFixture {
 public:
  Dos& dos() override { return machine_.dos(); }
  char letter() override { return 'C'; }
  char missingLetter() override { return 'Q'; }
  void sizeDrive(uint64_t bytes) override { machine_.drive('C').capacity = bytes; }
  void putFile(const std::string& name, const std::string& content) override {
    machine_.putFile('C', key(name), content);
  }
  // putFile takes the whole content, so the present one is copied out first and stored again
  // before the flag is set on the entry. The file must already exist, because the pointer from
  // file() is dereferenced at once.
  void makeReadOnly(const std::string& name) override {
    std::string content = machine_.file('C', key(name))->content;
    machine_.putFile('C', key(name), content).readOnly = true;
  }
  // The marker text lets a case tell a missing file from an empty one.
  std::string fileContent(const std::string& name) override {
    const MemoryFile* file = machine_.file('C', key(name));
    return file != nullptr ? file->content : "<none>";
  }
  bool fileExists(const std::string& name) override {
    return machine_.file('C', key(name)) != nullptr;
  }
  void removeRoot() override { machine_.drive('C').rootExists = false; }
  std::string standardOutput() override { return machine_.output(); }
  void unplugPrinter() override { machine_.setPrinterReady(false); }
  void setCriticalErrorHandler(CriticalErrorHandler* handler) override {
    machine_.vectors().setCriticalErrorHandler(handler);
  }

 private:
  // The machine keeps a drive's files by their whole path below the root.
  static std::string key(std::string name) {
    // For example, sub/a.txt becomes sub\a.txt.
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
  }

  MemoryMachine machine_;
};

class MemoryDosContract : public ::testing::TestWithParam<tests::DosContractCase> {};

// The fixture is built inside the body, so each case starts on a new machine and no files or
// settings carry over.
TEST_P(MemoryDosContract, AnswersAsTheHostsDo) {
  MemoryDosFixture fixture;
  GetParam().check(fixture);
}

INSTANTIATE_TEST_SUITE_P(Dos, MemoryDosContract, ::testing::ValuesIn(tests::dosContractCases()),
                         tests::dosContractCaseName);

}  // namespace
}  // namespace padout::platform::memory
