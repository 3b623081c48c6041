// The real binary on the FUSE drivers that USB sticks and Windows disks are
// read through on Linux, each on an image file of its own: the fill reaches
// the last byte, and a driver that dies mid-run leaves a drive that is not
// ready.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/binary_helpers.h"
#include "tests/child_process.h"
#include "tests/temp_dir.h"

extern char** environ;

namespace padout::tests {
namespace {

using namespace std::chrono_literals;

struct Driver {
  const char* name;
  const char* make;  // formats the image named after it
  // Runs the driver in the foreground on the image and the mount point
  // that follow.
  std::vector<std::string> foreground;
};

void PrintTo(const Driver& driver, std::ostream* out) { *out << driver.name; }

// What a shell command printed, without its line end.
std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// A 256 MiB image mounted through the driver, which is this test's own
// child for the life of the object.
class DriverMount {
 public:
  explicit DriverMount(const Driver& driver) {
    std::filesystem::create_directory(point_);
    std::string make = std::string(driver.make) + " " + image_ + " >/dev/null 2>&1";
    std::string sized = "truncate -s 256M " + image_ + " && " + make;
    if (std::system(sized.c_str()) != 0) {
      reason_ = std::string("cannot make an image with ") + driver.make;
      return;
    }
    // Some drivers take only a block device when run as root.
    loop_ = commandOutput("losetup -f --show " + image_ + " 2>/dev/null");
    if (loop_.empty()) {
      reason_ = "cannot attach a loop device (needs root)";
      return;
    }
    std::vector<std::string> words = driver.foreground;
    words.push_back(loop_);
    words.push_back(point_);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      reason_ = std::string("cannot start ") + argv[0];
      return;
    }
    mounted_ = waitUntilMounted();
    if (!mounted_) reason_ = std::string(driver.name) + " did not mount (FUSE not allowed?)";
  }
  ~DriverMount() {
    if (mounted_) std::system(("umount -l " + point_ + " 2>/dev/null").c_str());
    killDriver();
    if (!loop_.empty()) std::system(("losetup -d " + loop_ + " 2>/dev/null").c_str());
  }
  DriverMount(const DriverMount&) = delete;
  DriverMount& operator=(const DriverMount&) = delete;

  bool available() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return point_; }
  void killDriver() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  bool waitUntilMounted() const {
    struct stat parent {};
    if (::stat(scratch_.path().c_str(), &parent) != 0) return false;
    for (int tries = 0; tries < 6000; ++tries) {
      struct stat now {};
      if (::stat(point_.c_str(), &now) == 0 && now.st_dev != parent.st_dev &&
          ::access((point_ + "/.").c_str(), W_OK) == 0) {
        return true;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  TempDir scratch_;
  std::string image_ = scratch_.path() + "/image";
  std::string point_ = scratch_.path() + "/mount";
  std::string loop_;
  pid_t pid_ = -1;
  bool mounted_ = false;
  std::string reason_;
};

ChildOptions quietFillIn(const std::string& drive) {
  ChildOptions options;
  options.program = PADOUT_BINARY;
  options.args = {"/S"};
  options.workingDir = drive;
  options.env["PADOUT_DRIVES"] = std::nullopt;
  return options;
}

class BinaryOnFuseDriver : public testing::TestWithParam<Driver> {};

TEST_P(BinaryOnFuseDriver, FillsTheDriveToItsLastBlock) {
  DriverMount drive(GetParam());
  if (!drive.available()) GTEST_SKIP() << drive.reason();
  ChildProcess fill(quietFillIn(drive.path()));
  EXPECT_EQ(fill.finish(kRunLimit), 0) << fill.errors();
  struct statvfs room {};
  ASSERT_EQ(::statvfs(drive.path().c_str(), &room), 0);
  EXPECT_EQ(room.f_bavail, 0u) << "room left on the drive";
  std::string content = fileContent(drive.path() + "/" + fillName);
  EXPECT_GT(content.size(), std::size_t{200} << 20);
  EXPECT_TRUE(allZeros(content));
}

TEST_P(BinaryOnFuseDriver, ADriverThatDiesMidRunLeavesTheDriveNotReady) {
  DriverMount drive(GetParam());
  if (!drive.available()) GTEST_SKIP() << drive.reason();
  ChildProcess fill(quietFillIn(drive.path()));
  const std::string fillPath = drive.path() + "/" + fillName;
  auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  // Killed once the fill is well under way.
  auto filled = [&] {
    struct stat status {};
    return ::stat(fillPath.c_str(), &status) == 0 && status.st_size >= (off_t{8} << 20);
  };
  while (!filled() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(filled()) << "the fill never got under way";
  drive.killDriver();
  EXPECT_EQ(fill.finish(kRunLimit), 71) << "not \"Drive not Ready\"";
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, BinaryOnFuseDriver,
    testing::Values(Driver{"Exfat", "mkfs.exfat", {"mount.exfat-fuse", "-d"}},
                    Driver{"Ntfs", "mkntfs -F -Q", {"ntfs-3g", "-o", "no_detach"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace padout::tests
