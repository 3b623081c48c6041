/*
 * Forks and executes a program with chosen standard descriptors, collects what it writes to its
 * pipes and turns its end into one number. The constructor creates the pipes before the fork; the
 * child then arranges its descriptors and goes on to execChild, while the parent keeps just the
 * read ends. finish drains those through readPipes before it reaps the child. A positive pid_
 * marks a child still to be reaped, and -1 in a read end marks a closed or unused pipe, so the
 * destructor cleans up whatever is left.
 */
#include "tests/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/read_ready.h"

namespace padout::tests {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Clamped at 0 because poll takes a negative timeout as wait forever.
int remainingMilliseconds(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

ChildProcess::ChildProcess(ChildOptions options) {
  std::array<int, 3> childEnds{-1, -1, -1};
  for (int standard : {1, 2}) {
    if (options.standard[standard] != Descriptor::Pipe) continue;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    (standard == 1 ? outputRead_ : errorsRead_) = ends[0];
    childEnds[standard] = ends[1];
  }
  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // Each wanted end is moved above 2 first, so placing one never
    // overwrites another.
    for (int& end : childEnds) {
      if (end >= 0) end = ::fcntl(end, F_DUPFD, 3);
    }
    int null = ::open("/dev/null", O_RDWR);
    int nullHigh = ::fcntl(null, F_DUPFD, 3);
    for (int standard = 0; standard < 3; ++standard) {
      switch (options.standard[standard]) {
        case Descriptor::Closed:
          ::close(standard);
          break;
        case Descriptor::DevNull:
          ::dup2(nullHigh, standard);
          break;
        case Descriptor::Pipe:
          ::dup2(childEnds[standard], standard);
          break;
        case Descriptor::File: {
          int file = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          // Status 126 reports a failed setup step, 127 a failed exec.
          if (file < 0 || ::dup2(file, standard) < 0) ::_exit(126);
          // With input Closed and output File, open returns the free descriptor 0; closing it
          // after the dup2 to 1 leaves input closed again. If open landed on the wanted number
          // itself, closing would undo the work.
          if (file != standard) ::close(file);
          break;
        }
      }
    }
    execChild(options);
  }
  // The parent must drop its write ends, or the pipes would never reach their end after the child
  // exits.
  for (int end : childEnds) {
    if (end >= 0) ::close(end);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  for (int fd : {outputRead_, errorsRead_}) {
    if (fd >= 0) ::close(fd);
  }
}

// Runs between fork and exec, so it only prepares the process and never
// returns; the descriptors above 2 close at the exec.
void ChildProcess::execChild(const ChildOptions& options) {
  ::setsid();
  for (const auto& [name, value] : options.env) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  // Copies made with F_DUPFD lose the close-on-exec flag, so it is set again here.
  for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (options.openFileLimit) {
    rlimit limit{*options.openFileLimit, *options.openFileLimit};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
  }
  if (options.dataLimit) {
    rlimit limit{*options.dataLimit, *options.dataLimit};
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(126);
  }
  if (!options.workingDir.empty() && ::chdir(options.workingDir.c_str()) != 0) ::_exit(126);
  // Groups change before the user, since setuid gives up the right to change them.
  if (options.group && (::setgroups(0, nullptr) != 0 || ::setgid(*options.group) != 0)) {
    ::_exit(126);
  }
  if (options.user && ::setuid(*options.user) != 0) ::_exit(126);
  ::signal(SIGPIPE, SIG_DFL);
  std::vector<std::string> argTexts{options.program};
  argTexts.insert(argTexts.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // The pointers refer into argTexts, which must not grow from here on.
  for (std::string& text : argTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  ::execv(options.program.c_str(), argv.data());
  ::_exit(127);
}

bool ChildProcess::waitUntilOutputHolds(std::size_t bytes, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int held = 0;
    // FIONREAD counts the waiting bytes without taking them, so a count beyond the pipe's capacity
    // is never reached.
    if (::ioctl(outputRead_, FIONREAD, &held) == 0 && static_cast<std::size_t>(held) >= bytes) {
      return true;
    }
    siginfo_t ended{};
    auto child = static_cast<id_t>(pid_);
    // WNOWAIT leaves the child for finish to reap; si_pid stays 0 while it still runs.
    bool gone =
        ::waitid(P_PID, child, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid_;
    if (gone || Clock::now() >= deadline) return false;
    ::usleep(10000);
  }
}

void ChildProcess::readPipes(int waitMilliseconds) {
  // poll skips negative descriptors, so a closed pipe may stay in the array.
  pollfd watched[2] = {{outputRead_, POLLIN, 0}, {errorsRead_, POLLIN, 0}};
  ::poll(watched, 2, waitMilliseconds);
  for (auto [fd, into] : {std::pair{&outputRead_, &output_}, std::pair{&errorsRead_, &errors_}}) {
    if (*fd >= 0 && !readReady(*fd, *into)) {
      ::close(*fd);
      *fd = -1;
    }
  }
}

int ChildProcess::finish(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // Draining comes first because a child blocked on a full pipe could not exit.
  while ((outputRead_ >= 0 || errorsRead_ >= 0) && Clock::now() < deadline) {
    readPipes(std::min(50, remainingMilliseconds(deadline)));
  }
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
    ::usleep(10000);
  }
  if (reaped != pid_) return kTimedOut;  // the destructor kills it
  pid_ = -1;
  // A child killed by SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ReachableCopy::ReachableCopy(const std::string& program) {
  std::string pattern = (std::filesystem::temp_directory_path() / "padout-bin-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  directory_ = pattern;
  // mkdtemp creates the directory with mode 0700, which would shut other users out.
  std::filesystem::permissions(directory_, std::filesystem::perms(0755));
  path_ = directory_ + "/padout";
  std::filesystem::copy_file(program, path_);
  std::filesystem::permissions(path_, std::filesystem::perms(0755));
}

ReachableCopy::~ReachableCopy() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(directory_, ignored);
}

}  // namespace padout::tests
