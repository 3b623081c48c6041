#include "platform/shared/write_ahead.h"

#include <cerrno>
#include <chrono>
#include <deque>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace padout::platform {
namespace {

constexpr uint64_t unlimited = std::numeric_limits<uint64_t>::max();
constexpr size_t never = std::numeric_limits<size_t>::max();

// A drive in memory that takes a piece only after `framesPerPiece` frames
// of waiting for it, or when a settle waits for it to the end. Only the
// piece that holds `failsAt` fails.
struct SlowDrive {
  std::string content;
  size_t framesPerPiece = 1;
  size_t framesWaited = 0;
  bool endAsked = false;
  bool farFromFull = true;
  std::optional<uint64_t> failsAt;  // the first byte it refuses, with EIO
  bool cutsRefused = false;         // answered with EPERM
  bool cutsIgnored = false;         // answered as made, and not made
};

using Outcome = WriteOutcome<int>;

// The pieces as the drive takes them, in the order started.
class SlowWriter {
 public:
  using Finished = FinishedPiece<int>;

  void startWrite(SlowDrive* drive, const char* data, size_t count, uint64_t offset) {
    pieces_.push_back({drive, data, {offset, count, {}, {}}, false});
  }
  bool oldestDone() const { return !pieces_.empty() && pieces_.front().done; }
  bool awaitOldestFor(std::chrono::milliseconds) {
    if (pieces_.empty()) return true;
    Piece& oldest = pieces_.front();
    if (++oldest.drive->framesWaited % oldest.drive->framesPerPiece == 0) write(oldest);
    return oldest.done;
  }
  Finished finishOldest() {
    if (!pieces_.front().done) write(pieces_.front());
    Finished finished = pieces_.front().finished;
    pieces_.pop_front();
    return finished;
  }

 private:
  struct Piece {
    SlowDrive* drive;
    const char* data;
    Finished finished;
    bool done;
  };

  static void write(Piece& piece) {
    SlowDrive& drive = *piece.drive;
    uint64_t offset = piece.finished.offset;
    size_t count = piece.finished.count;
    if (drive.failsAt && *drive.failsAt >= offset && *drive.failsAt < offset + count) {
      count = static_cast<size_t>(*drive.failsAt - offset);
      piece.finished.outcome.error = EIO;
    }
    if (drive.content.size() < offset + count) drive.content.resize(offset + count);
    drive.content.replace(offset, count, piece.data, count);
    piece.finished.outcome.written = count;
    piece.done = true;
  }

  std::deque<Piece> pieces_;
};

struct SlowCalls {
  using File = SlowDrive*;
  using Error = int;
  using Writer = SlowWriter;

  class EndWatch {
   public:
    explicit EndWatch(const SlowDrive* drive) : drive_(drive) {}
    bool asked() const { return drive_->endAsked; }

   private:
    const SlowDrive* drive_;
  };

  SlowDrive* drive = nullptr;

  static std::optional<uint64_t> sizeOf(SlowDrive* file) { return file->content.size(); }
  static int lastError() { return 0; }
  static bool roomAtLeast(SlowDrive* file, uint64_t) { return file->farFromFull; }
  static int placeAt(SlowDrive* file, uint64_t size, bool cut) {
    if (cut && file->cutsRefused) return EPERM;
    if (cut && !file->cutsIgnored) file->content.resize(size);
    return 0;
  }
  static constexpr int cutNotMade = EIO;
  EndWatch watchForEnd() const { return EndWatch(drive); }
};

using Ahead = WriteAhead<SlowCalls>;
using Taken = Ahead::Taken;

class WriteAheadOnASlowDrive : public testing::Test {
 protected:
  Taken takeBlock() {
    return ahead_.take(&drive_, ahead_.end(), block_.data(), block_.size(), unlimited);
  }

  SlowDrive drive_;
  Ahead ahead_{SlowCalls{&drive_}};
  const std::string block_ = std::string(512, '0');
};

// With no end asked, a block is answered only once the drive holds it,
// however many frames that takes.
TEST_F(WriteAheadOnASlowDrive, WaitsFrameAfterFrameForTheDrive) {
  drive_.framesPerPiece = 3;
  ASSERT_EQ(takeBlock(), Taken::all);
  EXPECT_EQ(drive_.framesWaited, 3u);
  EXPECT_GE(drive_.content.size(), block_.size()) << "answered ahead of the drive";
  EXPECT_EQ(ahead_.settle(&drive_).error, 0);
  EXPECT_EQ(drive_.content, block_);
}

// Asked to end, a wait answers its block after a frame, ahead of the
// drive; a failure the drive then meets inside it is met by the next
// block, which is declined, and told by the settle, which leaves the file
// where the failure struck.
TEST_F(WriteAheadOnASlowDrive, GivesWayToAnEndAndSettlesWhatFailedBehindIt) {
  drive_.framesPerPiece = 1;
  uint64_t held = 0;
  while (ahead_.end() < Ahead::smallestPiece) {
    ASSERT_EQ(takeBlock(), Taken::all);
    held = drive_.content.size();
  }
  ASSERT_EQ(held, Ahead::smallestPiece) << "the test needs the next block in a piece of its own";

  drive_.framesPerPiece = never;
  drive_.endAsked = true;
  size_t framesBefore = drive_.framesWaited;
  ASSERT_EQ(takeBlock(), Taken::all);
  EXPECT_EQ(drive_.framesWaited, framesBefore + 1) << "gave way after one frame";
  EXPECT_EQ(drive_.content.size(), held) << "the drive never took the block";
  EXPECT_EQ(ahead_.end(), held + block_.size());

  const uint64_t failsAt = held + 100;
  drive_.failsAt = failsAt;
  drive_.framesPerPiece = 1;
  EXPECT_EQ(takeBlock(), Taken::declined);
  EXPECT_FALSE(ahead_.accepting());
  Outcome settled = ahead_.settle(&drive_);
  EXPECT_EQ(settled.error, EIO);
  EXPECT_FALSE(ahead_.holding());
  EXPECT_EQ(ahead_.end(), failsAt);
  EXPECT_EQ(drive_.content, std::string(failsAt, '0'));
}

// Near the full drive no more pieces are queued: a wait that gives way to
// an end may answer only bytes a queued piece holds, or the settle leaves
// the file short of what the caller was answered.
TEST_F(WriteAheadOnASlowDrive, GivesWayOnlyForBytesAPieceHolds) {
  ASSERT_EQ(takeBlock(), Taken::all);
  drive_.farFromFull = false;
  drive_.framesPerPiece = never;
  drive_.endAsked = true;
  for (int block = 0; block < 5000 && takeBlock() == Taken::all; ++block) {
  }
  uint64_t answered = ahead_.end();
  EXPECT_EQ(ahead_.settle(&drive_).error, 0);
  EXPECT_EQ(drive_.content.size(), answered) << "answered bytes no piece wrote";
  EXPECT_EQ(drive_.content.find_first_not_of('0'), std::string::npos);
}

// What was written past the caller's end is cut away at the settle; a
// drive that refuses the cut, or answers it without making it, fails the
// settle, so a longer file never passes for the caller's.
TEST_F(WriteAheadOnASlowDrive, ASettleWhoseCutIsNotMadeFails) {
  const struct {
    const char* what;
    bool refused;
    bool ignored;
    int error;
  } cases[] = {
      {"made", false, false, 0}, {"refused", true, false, EPERM}, {"ignored", false, true, EIO}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SlowDrive drive;
    drive.cutsRefused = c.refused;
    drive.cutsIgnored = c.ignored;
    Ahead ahead{SlowCalls{&drive}};
    ASSERT_EQ(ahead.take(&drive, 0, block_.data(), block_.size(), unlimited), Taken::all);
    ASSERT_GT(drive.content.size(), block_.size()) << "nothing written ahead to cut";
    EXPECT_EQ(ahead.settle(&drive).error, c.error);
  }
}

}  // namespace
}  // namespace padout::platform
