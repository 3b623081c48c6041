// Stand-ins for what a host's DOS calls out to, shared by the hosts' tests:
// standard output kept in memory, and a critical-error handler that records
// what it was handed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shared/standard_output.h"
#include "platform/vectors.h"

namespace padout::tests {

class RecordingOutput : public platform::StandardOutput {
 public:
  bool isTerminal() const override { return false; }
  void directConsoleOutput(char character) override { direct += character; }
  void write(const char* data, size_t count) override { written.append(data, count); }
  std::string direct;
  std::string written;
};

// What a handler throws to abandon the call it was entered in.
struct Abandoned {};

// Abandons the call by throwing, as the program's handler does, unless
// given an answer. Notes the extended error inside the call when told how
// to read it.
class RecordingHandler : public platform::CriticalErrorHandler {
 public:
  explicit RecordingHandler(std::function<uint16_t()> extendedError = {})
      : extendedError_(std::move(extendedError)) {}
  platform::CriticalAnswer onCriticalError(const platform::CriticalError& error) override {
    received.push_back(error);
    if (extendedError_) extendedSeen.push_back(extendedError_());
    if (!answer) throw Abandoned{};
    return *answer;
  }
  std::optional<platform::CriticalAnswer> answer;
  std::vector<platform::CriticalError> received;
  std::vector<uint16_t> extendedSeen;

 private:
  std::function<uint16_t()> extendedError_;
};

}  // namespace padout::tests
