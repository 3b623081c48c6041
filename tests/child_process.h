// The real binary run without a terminal, as a service manager or a script
// would start it: standard descriptors of the test's choosing, closed ones
// included, and what it writes to them read back.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace padout::tests {

// File: standard output opened on ChildOptions::outputFile.
enum class Descriptor { Closed, DevNull, Pipe, File };

struct ChildOptions {
  std::string program;
  std::vector<std::string> args;
  // Set (value) or remove (nullopt) variables of the inherited environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string workingDir;
  // Standard input, output and error.
  std::array<Descriptor, 3> standard{Descriptor::DevNull, Descriptor::Pipe, Descriptor::Pipe};
  std::string outputFile;
  // Run as this user and group, which needs root.
  std::optional<uid_t> user;
  std::optional<gid_t> group;
  std::optional<rlim_t> openFileLimit;
  std::optional<rlim_t> dataLimit;
};

class ChildProcess {
 public:
  static constexpr int kTimedOut = -1;

  // Started in a session of its own, with no controlling terminal.
  explicit ChildProcess(ChildOptions options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits, reading nothing, until the standard output pipe holds at least
  // `bytes`; false when the child ends or the time passes first.
  bool waitUntilOutputHolds(std::size_t bytes, std::chrono::milliseconds timeout);

  // Reads both pipes to their end and reaps the child: its exit code, 128 +
  // signal for a killed child, or kTimedOut (the child is then killed).
  int finish(std::chrono::milliseconds timeout);

  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }

 private:
  [[noreturn]] void execChild(const ChildOptions& options);
  void readPipes(int waitMilliseconds);

  pid_t pid_ = -1;
  int outputRead_ = -1;
  int errorsRead_ = -1;
  std::string output_;
  std::string errors_;
};

// A copy of the binary in a directory of its own that any user can reach,
// for runs as another user; removed at the end.
class ReachableCopy {
 public:
  explicit ReachableCopy(const std::string& program);
  ~ReachableCopy();
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

}  // namespace padout::tests
