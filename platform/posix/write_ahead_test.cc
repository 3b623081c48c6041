#include "platform/posix/write_ahead.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
    std::string pattern = (fs::temp_directory_path() / "padout-ahead-XXXXXX").string();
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

std::string contentOf(const ScratchFile& file) {
  std::string content(static_cast<size_t>(file.status().st_size), '\0');
  if (pread(file.fd(), content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) {
    return "unreadable";
  }
  return content;
}

using Taken = WriteAhead::Taken;

// Takes blocks of 512 from `from` until one is not taken whole; the end
// reached, and how the last take answered.
uint64_t takeWhileTaken(WriteAhead& ahead, const ScratchFile& file, uint64_t from, uint64_t upTo,
                        uint64_t limit = unlimited, Taken* last = nullptr) {
  const std::string block(512, '0');
  uint64_t position = from;
  Taken taken = Taken::all;
  while (position < upTo && (taken = ahead.take(file.fd(), position, block.data(), block.size(),
                                                limit)) == Taken::all) {
    position += block.size();
    while (position < upTo && ahead.takeWritten(block.data(), block.size())) {
      position += block.size();
    }
  }
  if (last != nullptr) *last = taken;
  return position;
}

// Every answer stands on the drive, and what the pieces put past the
// caller's end is gone once the file settles.
TEST(WriteAhead, AnswersOnlyWhatTheDriveHoldsAndSettlesAtTheCallersEnd) {
  ScratchFile file;
  WriteAhead ahead;
  const uint64_t wanted = 3 * (WriteAhead::largestPiece) + 700 * 512;
  uint64_t reached = takeWhileTaken(ahead, file, 0, wanted);
  ASSERT_EQ(reached, wanted);
  EXPECT_EQ(ahead.end(), wanted);
  EXPECT_GE(static_cast<uint64_t>(file.status().st_size), wanted) << "answered ahead of the file";
  EXPECT_EQ(ahead.piece(), WriteAhead::largestPiece) << "a fast file's pieces grow";
  EXPECT_EQ(ahead.settle(file.fd()).error, 0);
  EXPECT_FALSE(ahead.holding());
  EXPECT_EQ(lseek(file.fd(), 0, SEEK_CUR), static_cast<off_t>(wanted));
  EXPECT_TRUE(contentOf(file) == std::string(wanted, '0')) << "the bytes differ";
}

// Only the byte it writes ahead is answered from it: another meets the
// drive in the caller's own write.
TEST(WriteAhead, DeclinesOtherBytes) {
  ScratchFile file;
  WriteAhead ahead;
  const std::string zeros(512, '0');
  std::string mixed = zeros;
  mixed[300] = 'x';
  ASSERT_EQ(ahead.take(file.fd(), 0, zeros.data(), zeros.size(), unlimited), Taken::all);
  EXPECT_FALSE(ahead.takeWritten(mixed.data(), mixed.size()));
  EXPECT_EQ(ahead.take(file.fd(), 512, mixed.data(), mixed.size(), unlimited), Taken::declined);
  EXPECT_TRUE(ahead.accepting());
  EXPECT_EQ(ahead.end(), 512u);
  EXPECT_EQ(ahead.settle(file.fd()).error, 0);
  EXPECT_EQ(contentOf(file), zeros);
}

struct StopCase {
  const char* name;
  uint64_t failsAt;  // the first byte the file size limit refuses
};

class WriteAheadStop : public testing::TestWithParam<StopCase> {};

// A piece that fails ahead of the caller is met by the caller's own write
// of the block that holds the failing byte, never before and never after,
// and answered as a direct write there: the part before the byte stored.
TEST_P(WriteAheadStop, TheBlockThatHoldsTheFailingByteMeetsIt) {
  const uint64_t failsAt = GetParam().failsAt;
  FileSizeLimit limit(static_cast<rlim_t>(failsAt));
  ScratchFile file;
  WriteAhead ahead;
  Taken last = Taken::all;
  uint64_t reached =
      takeWhileTaken(ahead, file, 0, failsAt + (uint64_t{4} << 20), unlimited, &last);
  EXPECT_EQ(reached, failsAt / 512 * 512);
  ASSERT_EQ(last, Taken::failed);
  EXPECT_EQ(ahead.met().written, failsAt % 512);
  EXPECT_EQ(ahead.met().error, EFBIG);
  EXPECT_FALSE(ahead.accepting());
  EXPECT_EQ(ahead.end(), failsAt);
  EXPECT_EQ(ahead.settle(file.fd()).error, 0) << "nothing was answered past the failure";
  EXPECT_EQ(file.status().st_size, static_cast<off_t>(failsAt));
  EXPECT_EQ(lseek(file.fd(), 0, SEEK_CUR), static_cast<off_t>(failsAt));
}

INSTANTIATE_TEST_SUITE_P(
    Places, WriteAheadStop,
    testing::Values(StopCase{"FirstByte", 1}, StopCase{"InsideTheFirstBlock", 100},
                    StopCase{"APiecesStart", WriteAhead::smallestPiece},
                    StopCase{"InsideAPiece", 3 * WriteAhead::smallestPiece + 777},
                    StopCase{"APiecesLastByte", 2 * WriteAhead::smallestPiece - 1},
                    StopCase{"FarOn", (uint64_t{3} << 20) + 5000}),
    [](const auto& info) { return std::string(info.param.name); });

// Content in the file is never written over ahead of the caller.
TEST(WriteAhead, WritesAheadOnlyPastTheFilesEnd) {
  ScratchFile file;
  ASSERT_EQ(pwrite(file.fd(), "xxxxxxxxxx", 10, 0), 10);
  WriteAhead ahead;
  const std::string zero(1, '0');
  EXPECT_EQ(ahead.take(file.fd(), 0, zero.data(), 1, unlimited), Taken::declined);
  EXPECT_TRUE(ahead.accepting());
  EXPECT_EQ(contentOf(file), "xxxxxxxxxx");
  EXPECT_EQ(ahead.take(file.fd(), 10, zero.data(), 1, unlimited), Taken::all);
  EXPECT_EQ(ahead.settle(file.fd()).error, 0);
  EXPECT_EQ(contentOf(file), "xxxxxxxxxx0");
}

// A drive with a size: pieces stop at its limit, and the write that would
// pass it is declined.
TEST(WriteAhead, WritesNothingPastTheLimit) {
  ScratchFile file;
  WriteAhead ahead;
  const uint64_t room = 10 * 512 + 100;
  EXPECT_EQ(takeWhileTaken(ahead, file, 0, 1 << 20, room), 10 * 512u);
  EXPECT_LE(static_cast<uint64_t>(file.status().st_size), room);
  EXPECT_EQ(ahead.settle(file.fd()).error, 0);
  EXPECT_EQ(file.status().st_size, 10 * 512);
}

// A file whose end the caller told: no piece ever passes it, at any point
// of the run, so nothing needs cutting at the end.
TEST(WriteAhead, WritesNothingPastTheExpectedEnd) {
  for (uint64_t end : {uint64_t{1}, uint64_t{512}, uint64_t{1000000}}) {
    SCOPED_TRACE(end);
    ScratchFile file;
    WriteAhead ahead;
    ahead.expectEnd(end);
    const std::string block(512, '0');
    uint64_t position = 0;
    while (position < end) {
      size_t count = static_cast<size_t>(std::min<uint64_t>(block.size(), end - position));
      ASSERT_EQ(ahead.take(file.fd(), position, block.data(), count, unlimited), Taken::all);
      EXPECT_LE(static_cast<uint64_t>(file.status().st_size), end);
      position += count;
    }
    ASSERT_EQ(ahead.settle(file.fd()).error, 0);
    EXPECT_EQ(static_cast<uint64_t>(file.status().st_size), end);
  }
}

// A wait is for its own job, not for the one before it: the last job is a
// large write, still under way when a wait for the first one would end.
TEST(PieceWriter, AWaitEndsWhenItsOwnJobIsDone) {
  ScratchFile file;
  const std::string first(4096, 'a');
  const std::string second(size_t{64} << 20, 'b');
  PieceWriter writer;
  writer.startWrite(file.fd(), first.data(), first.size(), 0);
  writer.startWrite(file.fd(), second.data(), second.size(), first.size());
  EXPECT_EQ(writer.finishOldest().count, first.size());
  EXPECT_EQ(writer.finishOldest().outcome.written, second.size());
  EXPECT_EQ(file.status().st_size, static_cast<off_t>(first.size() + second.size()));
  EXPECT_FALSE(writer.oldestDone()) << "nothing is left";
}

// Bytes at or past the end kept are never written: the job under way stops
// there, short and without an error, and those after it write nothing.
TEST(PieceWriter, WritesNothingPastTheEndKept) {
  ScratchFile file;
  const std::string data(AheadPieces::largest, '0');
  constexpr uint64_t kept = 100000;
  PieceWriter writer;
  writer.keepOnly(kept);
  writer.startWrite(file.fd(), data.data(), data.size(), 0);
  writer.startWrite(file.fd(), data.data(), data.size(), data.size());
  PieceWriter::Finished first = writer.finishOldest();
  EXPECT_EQ(first.outcome.written, kept);
  EXPECT_EQ(first.outcome.error, 0);
  EXPECT_EQ(writer.finishOldest().outcome.written, 0u);
  EXPECT_EQ(file.status().st_size, static_cast<off_t>(kept));
}

std::atomic<bool> takenByAnotherThread{false};
pthread_t takerThread;

void noteTaker(int) {
  if (!pthread_equal(pthread_self(), takerThread)) takenByAnotherThread.store(true);
}

// With the signal blocked here, only the writer thread could take it.
TEST(PieceWriter, LeavesEverySignalToTheThreadsOfTheProgram) {
  takerThread = pthread_self();
  takenByAnotherThread.store(false);
  struct sigaction wanted {};
  struct sigaction found {};
  wanted.sa_handler = &noteTaker;
  sigemptyset(&wanted.sa_mask);
  sigaction(SIGUSR1, &wanted, &found);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  {
    PieceWriter writer;
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    kill(getpid(), SIGUSR1);
    ScratchFile file;
    std::string data(1 << 20, 'x');
    writer.startWrite(file.fd(), data.data(), data.size(), 3);
    PieceWriter::Finished finished = writer.finishOldest();
    EXPECT_EQ(finished.offset, 3u);
    EXPECT_EQ(finished.outcome.written, data.size());
    sigset_t pending;
    sigpending(&pending);
    EXPECT_TRUE(sigismember(&pending, SIGUSR1)) << "the writer thread took the signal";
    pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
  }
  sigaction(SIGUSR1, &found, nullptr);
  EXPECT_FALSE(takenByAnotherThread.load());
}

}  // namespace
}  // namespace padout::platform::posix
