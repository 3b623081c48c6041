/*
 * Drives the gathering of blocks against a fake file that records each reservation and grants or
 * refuses it by a flag, so no disk is involved. The tests play the caller: they pass the file's
 * end themselves and report a flush without writing anything.
 */
#include "platform/windows/write_reserve.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace padout::platform::windows {
namespace {

class FakeFile : public ReservableFile {
 public:
  bool reserve(uint64_t total) override {
    asked.push_back(total);
    return allowing;
  }
  bool allowing = true;
  std::vector<uint64_t> asked;
};

const std::string blockOfZeros(512, '0');

TEST(WriteReserve, GathersOnlyInsideWhatTheFileSystemReserved) {
  FakeFile file;
  WriteReserve gathered;
  uint64_t end = 0;
  // 2048 blocks of 512 bytes fill the reserved chunk and the buffer at the same moment, as both
  // are 1 MiB.
  for (; end + 512 <= WriteReserve::chunk; end += 512) {
    ASSERT_FALSE(gathered.needsFlush(end, 512));
    ASSERT_TRUE(gathered.take(file, end, blockOfZeros.data(), 512, UINT64_MAX)) << end;
  }
  EXPECT_EQ(file.asked, std::vector<uint64_t>{WriteReserve::chunk}) << "one reservation ahead";
  EXPECT_EQ(gathered.pending().size(), WriteReserve::chunk);
  // The next block lies beyond: what is pending goes out before the file
  // system is asked for more.
  EXPECT_TRUE(gathered.needsFlush(end, 512));
  // This refusal leaves gathering on, so the same block is taken once the flush is reported.
  EXPECT_FALSE(gathered.take(file, end, blockOfZeros.data(), 512, UINT64_MAX));
  gathered.flushed(false);
  EXPECT_TRUE(gathered.take(file, end, blockOfZeros.data(), 512, UINT64_MAX));
  EXPECT_EQ(file.asked.back(), end + WriteReserve::chunk);
}

TEST(WriteReserve, NeverReservesPastTheLimitNorGathersWhereReservingFailed) {
  FakeFile file;
  WriteReserve nearTheEnd;
  // The reservation would be a whole chunk, one byte over the limit, though the block itself would
  // fit.
  EXPECT_FALSE(nearTheEnd.take(file, 0, blockOfZeros.data(), 512, WriteReserve::chunk - 1));
  EXPECT_TRUE(file.asked.empty()) << "a drive with less room is not asked";
  EXPECT_FALSE(nearTheEnd.accepting());

  file.allowing = false;
  WriteReserve refused;
  EXPECT_FALSE(refused.take(file, 0, blockOfZeros.data(), 512, UINT64_MAX));
  EXPECT_FALSE(refused.accepting());
  EXPECT_TRUE(refused.pending().empty());
  file.allowing = true;
  // The file would now agree, but a refusal holds until cutAt.
  EXPECT_FALSE(refused.take(file, 0, blockOfZeros.data(), 512, UINT64_MAX)) << "for good";
}

TEST(WriteReserve, AFailedFlushStopsGatheringAndACutLetsItTryAgain) {
  FakeFile file;
  WriteReserve gathered;
  ASSERT_TRUE(gathered.take(file, 0, blockOfZeros.data(), 512, UINT64_MAX));
  gathered.flushed(true);
  EXPECT_FALSE(gathered.accepting());
  EXPECT_TRUE(gathered.pending().empty());
  // Cutting at 0 also drops the reserved end from 1 MiB to 0, so the next take has to reserve
  // again.
  gathered.cutAt(0);
  EXPECT_TRUE(gathered.accepting());
  EXPECT_TRUE(gathered.take(file, 0, blockOfZeros.data(), 512, UINT64_MAX));
  EXPECT_EQ(file.asked.size(), 2u) << "the cut may have freed the reservation";
}

}  // namespace
}  // namespace padout::platform::windows
