#include "platform/posix/write_gatherer.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/file_size_limit.h"

namespace padout::platform::posix {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t unlimited = std::numeric_limits<uint64_t>::max();

class ScratchFile {
 public:
  ScratchFile() {
    std::string pattern = (fs::temp_directory_path() / "padout-gather-XXXXXX").string();
    fd_ = mkstemp(pattern.data());
    path_ = pattern;
  }
  ~ScratchFile() {
    ::close(fd_);
    fs::remove(path_);
  }
  int fd() const { return fd_; }
  struct stat status() const {
    struct stat status {};
    fstat(fd_, &status);
    return status;
  }

 private:
  int fd_ = -1;
  fs::path path_;
};

TEST(WriteGatherer, GathersOnlyInsideReservedSpaceAndWritesInOrderAtTheFlush) {
  ScratchFile file;
  WriteGatherer gatherer;
  std::string expected;
  for (char block = 'a'; block <= 'e'; ++block) {
    std::string data(512, block);
    ASSERT_TRUE(gatherer.take(file.fd(), expected.size(), data.data(), data.size(), unlimited))
        << "the temporary directory's file system cannot reserve space";
    expected += data;
  }
  EXPECT_EQ(gatherer.end(), expected.size());
  EXPECT_EQ(file.status().st_size, 0) << "nothing reaches the file before the flush";
  EXPECT_GE(file.status().st_blocks * 512, static_cast<off_t>(WriteGatherer::reserveChunk));
  WriteOutcome flushed = gatherer.flush(file.fd());
  EXPECT_EQ(flushed.error, 0);
  EXPECT_EQ(flushed.written, expected.size());
  EXPECT_EQ(gatherer.pending(), 0u);
  std::string content(expected.size(), '\0');
  ASSERT_EQ(pread(file.fd(), content.data(), content.size(), 0),
            static_cast<ssize_t>(content.size()));
  EXPECT_EQ(content, expected);
  gatherer.giveBack(file.fd());
  EXPECT_LE(file.status().st_blocks * 512, file.status().st_blksize * 2)
      << "the reserved chunk is given back";
}

// Each leaves the first write to the file itself, and every one after it
// until a cut.
TEST(WriteGatherer, DeclinesWhereTheReservationCannotBeMadeOrIsNotAllowed) {
  struct Case {
    const char* what;
    uint64_t limit;
    std::function<int(const ScratchFile&)> descriptor;
    rlim_t fileSizeLimit = RLIM_INFINITY;
  };
  const std::vector<Case> cases = {
      {"below the drive's limit", WriteGatherer::reserveChunk - 1,
       [](const ScratchFile& file) { return file.fd(); }},
      {"below the file size limit", unlimited, [](const ScratchFile& file) { return file.fd(); },
       WriteGatherer::reserveChunk - 1},
      {"a descriptor that cannot reserve", unlimited,
       [](const ScratchFile&) { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }},
  };
  signal(SIGXFSZ, SIG_IGN);
  for (const Case& refusal : cases) {
    SCOPED_TRACE(refusal.what);
    ScratchFile file;
    FileSizeLimit sizeLimit(refusal.fileSizeLimit);
    int fd = refusal.descriptor(file);
    WriteGatherer gatherer;
    const std::string block(512, '0');
    EXPECT_FALSE(gatherer.take(fd, 0, block.data(), block.size(), refusal.limit));
    EXPECT_FALSE(gatherer.accepting());
    EXPECT_EQ(gatherer.pending(), 0u);
    EXPECT_EQ(file.status().st_blocks, 0) << "nothing reserved";
    gatherer.cutAt(0);
    EXPECT_TRUE(gatherer.accepting()) << "a cut may free space to reserve";
    if (fd != file.fd()) ::close(fd);
  }
  signal(SIGXFSZ, SIG_DFL);
}

}  // namespace
}  // namespace padout::platform::posix
