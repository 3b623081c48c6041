#include "platform/shared/write_ahead.h"

#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace padout::platform {
namespace {

constexpr uint64_t unlimited = std::numeric_limits<uint64_t>::max();
constexpr size_t never = std::numeric_limits<size_t>::max();

// A drive in memory that takes a piece only after `framesPerPiece` frames
// of waiting for it, and `takenPerFrame` bytes of it at each frame before;
// a piece is written at once only where the writer is told to finish it.
// Only the piece that holds `failsAt` fails.
struct SlowDrive {
  std::string content;
  size_t framesPerPiece = 1;
  size_t takenPerFrame = 0;
  size_t framesWaited = 0;
  uint64_t farthestWritten = 0;
  bool endAsked = false;
  uint32_t asks = 0;  // breaks and ends asked for, each counted
  // What happens at a frame a wait attends to, as the run's screen and
  // keys are.
  std::function<void(SlowDrive&)> atFrame;
  size_t framesAttended = 0;
  uint64_t room = uint64_t{1} << 40;  // what the drive says it has left
  std::optional<uint64_t> failsAt;    // the first byte it refuses
  int failsWith = EIO;
  bool cutsRefused = false;  // answered with EPERM
  bool cutsIgnored = false;  // answered as made, and not made
};

using Outcome = WriteOutcome<int>;

// The pieces as the drive takes them, in the order started.
class SlowWriter {
 public:
  using Finished = FinishedPiece<int>;

  void startWrite(SlowDrive* drive, const char* data, size_t count, uint64_t offset) {
    pieces_.push_back({drive, data, {offset, count, {}, {}}, false, 0});
  }
  bool oldestDone() const { return !pieces_.empty() && pieces_.front().done; }
  bool awaitOldestFor(std::chrono::milliseconds) {
    if (pieces_.empty()) return true;
    Piece& oldest = pieces_.front();
    SlowDrive& drive = *oldest.drive;
    if (++drive.framesWaited % drive.framesPerPiece == 0) {
      write(oldest);
    } else {
      oldest.progress = std::min(oldest.finished.count, oldest.progress + drive.takenPerFrame);
    }
    return oldest.done;
  }
  Finished finishOldest() {
    if (!pieces_.front().done) write(pieces_.front());
    Finished finished = pieces_.front().finished;
    pieces_.pop_front();
    return finished;
  }
  size_t oldestProgress() const {
    if (pieces_.empty()) return 0;
    const Piece& oldest = pieces_.front();
    return oldest.done ? oldest.finished.outcome.written : oldest.progress;
  }
  void keepOnly(uint64_t end) { keepBelow_ = end; }

 private:
  struct Piece {
    SlowDrive* drive;
    const char* data;
    Finished finished;
    bool done;
    size_t progress;
  };

  void write(Piece& piece) const {
    SlowDrive& drive = *piece.drive;
    uint64_t offset = piece.finished.offset;
    size_t count = static_cast<size_t>(
        std::min<uint64_t>(piece.finished.count, keepBelow_ > offset ? keepBelow_ - offset : 0));
    if (drive.failsAt && *drive.failsAt >= offset && *drive.failsAt < offset + count) {
      count = static_cast<size_t>(*drive.failsAt - offset);
      piece.finished.outcome.error = drive.failsWith;
    }
    if (count > 0) {
      if (drive.content.size() < offset + count) drive.content.resize(offset + count);
      drive.content.replace(offset, count, piece.data, count);
      drive.farthestWritten = std::max(drive.farthestWritten, offset + count);
    }
    piece.finished.outcome.written = count;
    piece.done = true;
  }

  std::deque<Piece> pieces_;
  uint64_t keepBelow_ = unlimited;
};

struct SlowCalls {
  using File = SlowDrive*;
  using Error = int;
  using Writer = SlowWriter;

  class EndWatch {
   public:
    explicit EndWatch(const SlowDrive* drive) : drive_(drive), asksBefore_(drive->asks) {}
    bool asked() const { return drive_->endAsked || asksSince() > 0; }
    uint32_t asksSince() const { return drive_->asks - asksBefore_; }
    uint32_t asks() const { return drive_->asks; }

   private:
    const SlowDrive* drive_;
    uint32_t asksBefore_;
  };

  SlowDrive* drive = nullptr;

  static std::optional<uint64_t> sizeOf(SlowDrive* file) { return file->content.size(); }
  static int lastError() { return 0; }
  static uint64_t room(SlowDrive* file) { return file->room; }
  static bool lacksRoom(int error) { return error == ENOSPC; }
  static int placeAt(SlowDrive* file, uint64_t size, bool cut) {
    if (cut && file->cutsRefused) return EPERM;
    if (cut && !file->cutsIgnored) file->content.resize(size);
    return 0;
  }
  static constexpr int cutNotMade = EIO;
  static constexpr int notAnswering = ETIMEDOUT;
  EndWatch watchForEnd() const { return EndWatch(drive); }
  void attendWhileWaiting() const {
    ++drive->framesAttended;
    if (drive->atFrame) drive->atFrame(*drive);
  }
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
  EXPECT_EQ(drive_.framesAttended, 2u) << "each frame the drive held the wait up";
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
  // Room for a few pieces above the near-full mark, so that the drive is
  // soon asked again, and then says it is near full.
  drive_.room = 4 * Ahead::largestPiece + 4 * Ahead::smallestPiece;
  ASSERT_EQ(takeBlock(), Taken::all);
  drive_.room = 0;
  drive_.framesPerPiece = never;
  drive_.endAsked = true;
  for (int block = 0; block < 5000 && takeBlock() == Taken::all; ++block) {
  }
  uint64_t answered = ahead_.end();
  drive_.framesPerPiece = 1;
  EXPECT_EQ(ahead_.settle(&drive_).error, 0);
  EXPECT_EQ(drive_.content.size(), answered) << "answered bytes no piece wrote";
  EXPECT_EQ(drive_.content.find_first_not_of('0'), std::string::npos);
}

// A piece the drive refused for want of room is not the caller's answer:
// the drive may take smaller writes there, or have had room taken by
// another program meanwhile. The caller's own write meets it, from a file
// cut back to what the caller was answered. Any other failure is met where
// it struck.
TEST(WriteAheadFailingAhead, LeavesAWantOfRoomToTheCallersOwnWrite) {
  struct Case {
    int error;
    Taken taken;
  };
  const std::string block(512, '0');
  for (Case failure : {Case{ENOSPC, Taken::declined}, Case{EIO, Taken::failed}}) {
    SCOPED_TRACE(failure.error);
    SlowDrive drive;
    const uint64_t failsAt = 3 * Ahead::smallestPiece + 100;
    drive.failsAt = failsAt;
    drive.failsWith = failure.error;
    Ahead ahead{SlowCalls{&drive}};
    uint64_t position = 0;
    Taken taken = Taken::all;
    while ((taken = ahead.take(&drive, position, block.data(), block.size(), unlimited)) ==
           Taken::all) {
      position += block.size();
    }
    ASSERT_EQ(taken, failure.taken);
    EXPECT_EQ(position, failsAt / block.size() * block.size()) << "not the block the fault is in";
    EXPECT_FALSE(ahead.accepting());
    if (taken == Taken::failed) {
      EXPECT_EQ(ahead.met().written, failsAt - position);
      EXPECT_EQ(ahead.met().error, EIO);
    }
    EXPECT_EQ(ahead.settle(&drive).error, 0);
    uint64_t kept = taken == Taken::failed ? failsAt : position;
    EXPECT_EQ(ahead.end(), kept);
    EXPECT_EQ(drive.content, std::string(kept, '0'));
  }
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

// A piece under way answers the bytes the drive took of it: a drive that
// slowed down in the middle of a large piece still moves the count.
TEST_F(WriteAheadOnASlowDrive, AnswersWhatThePieceUnderWayTookSoFar) {
  drive_.framesPerPiece = never;
  drive_.takenPerFrame = block_.size();
  for (uint64_t blocks = 1; blocks <= 4; ++blocks) {
    ASSERT_EQ(takeBlock(), Taken::all);
    EXPECT_EQ(drive_.framesWaited, blocks) << "a frame for each block the drive took";
  }
  EXPECT_TRUE(drive_.content.empty()) << "the piece is not done";
}

// A settle writes nothing past the caller's end: the pieces queued ahead
// are dropped, not written and then cut away.
TEST_F(WriteAheadOnASlowDrive, ASettleWritesNothingPastTheCallersEnd) {
  ASSERT_EQ(takeBlock(), Taken::all);
  uint64_t firstPiece = drive_.farthestWritten;
  ASSERT_GT(firstPiece, block_.size());
  EXPECT_EQ(ahead_.settle(&drive_).error, 0);
  EXPECT_EQ(drive_.farthestWritten, firstPiece) << "a piece past the end was written";
  EXPECT_EQ(drive_.content, block_);
}

// A drive that never answers: the settle waits for it through one break or
// end, the one that ended the run, and gives it up at the second. A
// request that comes while a close waits, with nothing asked before, is the
// first.
TEST(WriteAheadOnAHungDrive, IsGivenUpAtTheSecondRequest) {
  const struct {
    const char* what;
    bool gaveWayFirst;       // a block's wait gave way to a break
    bool askedBeforeSettle;  // another break before the settle began
    size_t firstAskAt;       // the settle's frame of its first ask, 0: none
    size_t secondAskAt;      // 0: none
    size_t answersAt;        // the settle's frame where the drive answers
    bool givenUp;
  } cases[] = {
      {"a break ended the run, a second one", true, false, 3, 0, never, true},
      {"a break ended the run, a second before the close", true, true, 0, 0, never, true},
      {"a break ended the run, the drive answers", true, false, 0, 0, 6, false},
      {"two breaks during the close", false, false, 2, 5, never, true},
      {"one break during the close", false, false, 2, 0, 8, false},
  };
  const std::string block(512, '0');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SlowDrive drive;
    Ahead ahead{SlowCalls{&drive}};
    ASSERT_EQ(ahead.take(&drive, 0, block.data(), block.size(), unlimited), Taken::all);
    drive.framesPerPiece = never;
    uint64_t taken = drive.content.size();
    uint64_t end = ahead.end();
    while (c.gaveWayFirst && end + block.size() <= taken) {
      ASSERT_EQ(ahead.take(&drive, end, block.data(), block.size(), unlimited), Taken::all);
      end = ahead.end();
    }
    if (c.gaveWayFirst) {
      drive.atFrame = [](SlowDrive& atDrive) { atDrive.asks = 1; };
      ASSERT_EQ(ahead.take(&drive, end, block.data(), block.size(), unlimited), Taken::all);
      size_t framesBefore = drive.framesAttended;
      ASSERT_EQ(ahead.take(&drive, ahead.end(), block.data(), block.size(), unlimited), Taken::all);
      EXPECT_EQ(drive.framesAttended, framesBefore + 1) << "a wait after the break held it up";
    }
    end = ahead.end();
    if (c.askedBeforeSettle) ++drive.asks;
    size_t settleFrom = drive.framesAttended;
    drive.atFrame = [&](SlowDrive& atDrive) {
      size_t frame = atDrive.framesAttended - settleFrom;
      if (frame == c.firstAskAt || frame == c.secondAskAt) ++atDrive.asks;
      if (frame == c.answersAt) atDrive.framesPerPiece = 1;
    };
    Outcome settled = ahead.settle(&drive);
    EXPECT_EQ(ahead.gaveUp(), c.givenUp);
    EXPECT_EQ(settled.error, c.givenUp ? ETIMEDOUT : 0);
    size_t lastAsk = std::max<size_t>({c.firstAskAt, c.secondAskAt, 1});
    if (c.givenUp) {
      EXPECT_EQ(drive.framesAttended - settleFrom, lastAsk) << "gave up at once";
    } else {
      EXPECT_EQ(drive.content, std::string(end, '0'));
    }
    if (c.givenUp) {
      EXPECT_EQ(ahead.take(&drive, end, block.data(), block.size(), unlimited), Taken::declined)
          << "a drive given up is not written to again";
    }
  }
}

}  // namespace
}  // namespace padout::platform
