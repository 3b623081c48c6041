/*
 * Exercises a gatherer of sequential writes, and the writer thread that takes its full buffers, on
 * real temporary files. The gatherer tests feed blocks of 512 bytes to take, pass full buffers on
 * with handOver and end with flush, then compare the file's size, allocated blocks, position and
 * content with a string built alongside. The BackgroundWriter tests drive startWrite, await and
 * finishOldest directly. Signal handlers belong to the whole process, so the tests that change one
 * set it again before they end.
 */
#include "platform/posix/write_gatherer.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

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

// Given to take as the drive's limit where the drive's size must not be a reason to decline.
constexpr uint64_t unlimited = std::numeric_limits<uint64_t>::max();

// Owns one temporary file: the descriptor is closed and the name removed at the end of the scope.
// A writer declared after it is destroyed first, while the descriptor is still open.
class ScratchFile {
 public:
  ScratchFile() {
    std::string pattern = (fs::temp_directory_path() / "padout-gather-XXXXXX").string();
    // mkstemp puts the real name in place of the X's inside `pattern`, so the path can be taken
    // from it only after this call.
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
    // The size of `expected` is also the offset: each block has to begin where the one before it
    // ended.
    ASSERT_TRUE(gatherer.take(file.fd(), expected.size(), data.data(), data.size(), unlimited))
        << "the temporary directory's file system cannot reserve space";
    expected += data;
  }
  EXPECT_EQ(gatherer.end(), expected.size());
  EXPECT_EQ(file.status().st_size, 0) << "nothing reaches the file before the flush";
  // st_blocks counts units of 512 bytes, so it shows space reserved past the end of a file whose
  // size is still 0.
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
  // The 2560 bytes written still occupy whole blocks of the file system, so the check leaves room
  // for two of them instead of asking for an exact figure.
  EXPECT_LE(file.status().st_blocks * 512, file.status().st_blksize * 2)
      << "the reserved chunk is given back";
}

// Each leaves the first write to the file itself, and every one after it
// until a cut.
TEST(WriteGatherer, DeclinesWhereTheReservationCannotBeMadeOrIsNotAllowed) {
  // Each case spoils one thing and leaves the others good: the limit told to take, the limit the
  // system sets on the process, or the descriptor itself.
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
  // Going past the file size limit raises SIGXFSZ, which by default ends the process. Ignored, it
  // lets the call fail with EFBIG instead.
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
    // The /dev/null case opened a descriptor of its own; the others share the one that ScratchFile
    // closes.
    if (fd != file.fd()) ::close(fd);
  }
  signal(SIGXFSZ, SIG_DFL);
}

std::string contentOf(const ScratchFile& file) {
  // The length comes from the file, so a file too short or too long differs from what was expected
  // by its size already. pread leaves the file position alone, which the tests check with lseek.
  std::string content(static_cast<size_t>(file.status().st_size), '\0');
  EXPECT_EQ(pread(file.fd(), content.data(), content.size(), 0),
            static_cast<ssize_t>(content.size()));
  return content;
}

// Blocks of 512 that tell apart where each one landed.
std::string numberedBlock(size_t index) {
  // The letter comes round again every 26 blocks, so the number over the first bytes is what sets
  // such blocks apart: blocks 1 and 27 are both filled with 'b', but begin with "1" and "27".
  std::string block(512, static_cast<char>('a' + index % 26));
  std::string number = std::to_string(index);
  block.replace(0, number.size(), number);
  return block;
}

// Takes blocks as the host's writes hand them over: a hand-over whenever
// the buffer is full. Answers the first failure of a hand-over.
WriteOutcome takeBlocks(WriteGatherer& gatherer, const ScratchFile& file, size_t blocks,
                        std::string& expected) {
  for (size_t index = 0; index < blocks; ++index) {
    std::string block = numberedBlock(index);
    // Asked before the take, so a full buffer is handed over only when another block comes.
    // Exactly one buffer's worth of blocks therefore leaves it full and not yet handed over, which
    // the failure test below counts on.
    if (gatherer.wouldOverflow(block.size())) {
      WriteOutcome handed = gatherer.handOver(file.fd());
      if (handed.error != 0) return handed;
      EXPECT_TRUE(gatherer.holding()) << "the writer thread has the buffer";
    }
    EXPECT_TRUE(gatherer.take(file.fd(), expected.size(), block.data(), block.size(), unlimited))
        << "block " << index;
    expected += block;
  }
  return {};
}

TEST(WriteGatherer, BuffersTakeTurnsWithTheWriterThreadAndLandInOrder) {
  ScratchFile file;
  WriteGatherer gatherer;
  std::string expected;
  // Three and a half buffers: three hand-overs, the last half at the flush.
  size_t blocks = WriteGatherer::capacity / 512 * 7 / 2;
  ASSERT_EQ(takeBlocks(gatherer, file, blocks, expected).error, 0);
  EXPECT_EQ(gatherer.end(), expected.size());
  EXPECT_EQ(lseek(file.fd(), 0, SEEK_CUR), 0) << "the thread writes at offsets";
  EXPECT_EQ(gatherer.flush(file.fd()).error, 0);
  EXPECT_FALSE(gatherer.holding());
  EXPECT_EQ(lseek(file.fd(), 0, SEEK_CUR), static_cast<off_t>(expected.size()))
      << "the position stands after what was written";
  // Compared inside EXPECT_TRUE, so a mismatch does not print two contents of several buffers
  // each.
  EXPECT_TRUE(contentOf(file) == expected) << "the bytes differ";
  gatherer.giveBack(file.fd());
  // Giving back the reserved space must free only what lies past the end, without changing the
  // size.
  EXPECT_EQ(file.status().st_size, static_cast<off_t>(expected.size()));
}

// The limit is lowered once the space is reserved, so that the writer
// thread's write fails part of the way: the next call that waits for it
// answers the failure, and the file ends where the write stopped.
TEST(WriteGatherer, AFailureOfTheWriterThreadIsMetByTheNextCallThatWaitsForIt) {
  struct Case {
    const char* what;
    std::function<WriteOutcome(WriteGatherer&, const ScratchFile&)> nextCall;
  };
  const std::vector<Case> cases = {
      {"the flush", [](WriteGatherer& gatherer, const ScratchFile& file) {
         return gatherer.flush(file.fd());
       }},
      {"the next hand-over", [](WriteGatherer& gatherer, const ScratchFile& file) {
         std::string more;
         // Only the size of `more` counts: it makes the blocks go on at the offset where the first
         // buffer ended. One block more than a buffer holds then forces the hand-over inside
         // takeBlocks, whose failure is returned.
         more.resize(WriteGatherer::capacity);
         return takeBlocks(gatherer, file, WriteGatherer::capacity / 512 + 1, more);
       }},
  };
  for (const Case& call : cases) {
    SCOPED_TRACE(call.what);
    ScratchFile file;
    WriteGatherer gatherer;
    std::string expected;
    ASSERT_EQ(takeBlocks(gatherer, file, WriteGatherer::capacity / 512, expected).error, 0);
    // Leaves room for the head and for 10000 bytes of the rest, so the thread's write begins well
    // and stops in the middle.
    const rlim_t limit = WriteGatherer::handOverHead + 10000;
    WriteOutcome outcome;
    {
      FileSizeLimit sizeLimit(limit);
      // No error is answered here although the thread's write is bound to fail: that is known only
      // once a later call has waited for it.
      EXPECT_EQ(gatherer.handOver(file.fd()).error, 0) << "the head went through";
      outcome = call.nextCall(gatherer, file);
    }
    EXPECT_EQ(outcome.error, EFBIG);
    EXPECT_FALSE(gatherer.accepting());
    EXPECT_FALSE(gatherer.holding());
    // A write that crosses the limit is cut short there, and the next attempt fails with EFBIG, so
    // the file ends exactly at the limit.
    EXPECT_EQ(file.status().st_size, static_cast<off_t>(limit));
    EXPECT_EQ(lseek(file.fd(), 0, SEEK_CUR), static_cast<off_t>(limit));
    EXPECT_TRUE(contentOf(file) == expected.substr(0, limit)) << "the bytes differ";
  }
}

// A wait is for its own job, not for the one before it: the last job is a
// large write, still under way when a wait for the first one would end.
TEST(BackgroundWriter, AWaitEndsWhenItsOwnJobIsDone) {
  ScratchFile file;
  // Both strings are declared before the writer, so they outlive it and any job it still has under
  // way.
  const std::string first(4096, 'a');
  const std::string second(size_t{64} << 20, 'b');
  BackgroundWriter writer;
  writer.startWrite(file.fd(), first.data(), first.size(), 0, 1);
  uint64_t last = writer.startWrite(file.fd(), second.data(), second.size(), first.size(), 2);
  writer.await(last);
  EXPECT_EQ(file.status().st_size, static_cast<off_t>(first.size() + second.size()));
  // await takes no job off the list: both are still there for finishOldest, the oldest first,
  // until none is outstanding.
  EXPECT_EQ(writer.finishOldest().tag, 1);
  EXPECT_EQ(writer.finishOldest().outcome.written, second.size());
  EXPECT_EQ(writer.outstanding(), 0u);
}

// A handler is given nothing but the signal's number, so what it compares and reports stands at
// namespace scope. It may run on any thread, hence the atomic flag.
std::atomic<bool> takenByAnotherThread{false};
pthread_t takerThread;

// Runs on whichever thread the signal was delivered to. The test's own thread is expected to take
// it in the end, so only another one is noted.
void noteTaker(int) {
  if (!pthread_equal(pthread_self(), takerThread)) takenByAnotherThread.store(true);
}

// With the signal blocked here, only the writer thread could take it.
TEST(BackgroundWriter, LeavesEverySignalToTheThreadsOfTheProgram) {
  // Both variables are set before sigaction installs the handler that uses them.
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
    // Made before the signal is blocked: a thread inherits the mask of the one that starts it, so
    // a thread started later would have the signal blocked whatever the writer does about it.
    BackgroundWriter writer;
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    // Sent to the process, not to a thread, so any thread that does not block it may be given it.
    kill(getpid(), SIGUSR1);
    ScratchFile file;
    std::string data(1 << 20, 'x');
    writer.startWrite(file.fd(), data.data(), data.size(), 0, 7);
    // A finished job shows that the writer thread ran after the signal was sent, and so had the
    // occasion to take it.
    BackgroundWriter::Finished finished = writer.finishOldest();
    EXPECT_EQ(finished.tag, 7);
    EXPECT_EQ(finished.outcome.written, data.size());
    sigset_t pending;
    sigpending(&pending);
    EXPECT_TRUE(sigismember(&pending, SIGUSR1)) << "the writer thread took the signal";
    // The pending signal is delivered to this thread here, while noteTaker is still installed.
    // Were the former action put back first, a default one would end the process.
    pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
  }
  sigaction(SIGUSR1, &found, nullptr);
  EXPECT_FALSE(takenByAnotherThread.load());
}

}  // namespace
}  // namespace padout::platform::posix
