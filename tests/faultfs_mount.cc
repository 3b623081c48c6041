/*
 * Runs the fault-injecting daemon as a child process and ties its mount to the object's lifetime.
 * The constructor notes the directory's device number, forks the daemon with its output sent to a
 * temporary log, then polls until that number changes or the child exits; what went wrong is kept
 * in reason_, with the log's text once the daemon has been forked. The destructor unmounts first,
 * since that lets the daemon end by itself, and signals it only if it lingers.
 */
#include "tests/faultfs_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace padout::tests {
namespace {

dev_t deviceOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

std::string makeLogFile() {
  // mkstemp replaces the X's in place, so on success the returned string is the created file's
  // real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "padout-faultfs-XXXXXX").string();
  int fd = ::mkstemp(pattern.data());
  if (fd >= 0) ::close(fd);
  return pattern;
}

void runFusermountUnmount(const std::string& path) {
  pid_t helper = ::fork();
  if (helper == 0) {
    ::execlp("fusermount3", "fusermount3", "-u", "-z", path.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  if (helper > 0) ::waitpid(helper, &status, 0);
}

}  // namespace

FaultFsMount::FaultFsMount(const std::string& faultfsBinary,
                           const std::vector<std::string>& options)
    : logPath_(makeLogFile()) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    reason_ = std::string("/dev/fuse is not usable: ") + std::strerror(errno);
    return;
  }
  // Taken before the fork: once the daemon has mounted, the same call would give the new device
  // and no change could be seen.
  dev_t unmountedDevice = deviceOf(path());
  start(faultfsBinary, options);
  waitUntilMounted(unmountedDevice);
}

FaultFsMount::~FaultFsMount() {
  if (mounted_) unmount();
  if (pid_ > 0 && !reapWithin(3000)) {
    ::kill(pid_, SIGTERM);
    if (!reapWithin(1000)) {
      ::kill(pid_, SIGKILL);
      reapWithin(3000);
    }
  }
  ::unlink(logPath_.c_str());
}

void FaultFsMount::start(const std::string& faultfsBinary,
                         const std::vector<std::string>& options) {
  std::vector<std::string> args{faultfsBinary, path()};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // The pointers lead into args, so args must stay unchanged until execv.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    int log = ::open(logPath_.c_str(), O_WRONLY | O_TRUNC);
    if (log >= 0) {
      ::dup2(log, STDOUT_FILENO);
      ::dup2(log, STDERR_FILENO);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid_ < 0) reason_ = std::string("fork: ") + std::strerror(errno);
}

void FaultFsMount::waitUntilMounted(dev_t unmountedDevice) {
  // Generous: a loaded machine may take long to start the daemon.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped and its number may be reused, so the destructor must neither signal it
      // nor wait for it.
      pid_ = -1;
      reason_ = "padout_faultfs could not mount: " + logText();
      return;
    }
    if (deviceOf(path()) != unmountedDevice) {
      mounted_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (pid_ > 0) reason_ = "padout_faultfs did not mount: " + logText();
}

void FaultFsMount::unmount() {
  if (::geteuid() != 0 || ::umount2(path().c_str(), 0) != 0) {
    // Busy or not root: detach it; the daemon ends once the kernel lets go.
    if (::umount2(path().c_str(), MNT_DETACH) != 0) runFusermountUnmount(path());
  }
  mounted_ = false;
}

bool FaultFsMount::reapWithin(int milliseconds) {
  // Tries every 10 ms, both ends included: a limit of 1000 gives 101 tries, the first without any
  // wait.
  for (int waited = 0; waited <= milliseconds; waited += 10) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string FaultFsMount::logText() const {
  std::ifstream log(logPath_);
  std::stringstream text;
  text << log.rdbuf();
  return text.str();
}

}  // namespace padout::tests
