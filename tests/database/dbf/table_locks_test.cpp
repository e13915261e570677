// The desk program's lock bytes as the table takes them: every record write holds its
// record's byte, an append the header's, for the time of the write only; a byte another
// program holds is waited for a bounded time and then fails the write with nothing written.
// The "other program" here is a second open of the file, which locks against the table
// exactly as another process would.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <numeric>

#include "core/error.h"
#include "database/dbf/desk_locks.h"
#include "database/dbf/table.h"
#include "database/table_fixture.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace vel::db {
namespace {

using namespace vel::db::testing;
using platform::LockMode;
using vel::testing::FakeClock;
using vel::testing::ReadFileBytes;
using vel::testing::TempDir;

constexpr std::uint64_t kHeaderByte = 0x7FFFFFFE;
// Record number n (1-based) locks 0x7FFFFFFE - n: record index 2 is record 3.
constexpr std::uint64_t kThirdRecordByte = 0x7FFFFFFE - 3;

// A fake clock that runs `on_sleep` at each sleep, so that the other program can act while
// the table waits.
class WaitingClock final : public Clock {
 public:
  DateTime Now() override { return inner.Now(); }
  void Sleep(std::chrono::milliseconds duration) override {
    inner.Sleep(duration);
    if (on_sleep) on_sleep();
  }
  std::chrono::milliseconds Waited() const {
    const auto sleeps = inner.sleeps();
    return std::accumulate(sleeps.begin(), sleeps.end(), std::chrono::milliseconds{0});
  }
  FakeClock inner;
  std::function<void()> on_sleep;
};

class TableLocks : public ::testing::Test {
 protected:
  TableLocks() {
    WriteTable(dir.str(), "t", {{"KW", FieldType::kInteger}, {"TIM", FieldType::kCharacter, 5}},
               {{I(1), C("08:00")}, {I(2), C("08:15")}, {I(3), C("08:30")}, {I(4), C("08:45")}});
    table = OpenTable(dir.str(), "t", true, &clock);
    desk = platform::OpenSharedFile(dir.File("t.dbf"), true);
  }

  std::string Bytes() const { return ReadFileBytes(dir.path() / "t.dbf"); }

  // Whether the desk could take `offset` now (it releases it again at once).
  bool DeskCanLock(std::uint64_t offset) {
    if (!desk->TryLock(offset, 1, LockMode::kExclusive)) return false;
    desk->Unlock(offset, 1);
    return true;
  }

  TempDir dir;
  WaitingClock clock;
  std::unique_ptr<Table> table;
  std::unique_ptr<platform::SharedFile> desk;
};

struct HeldCase {
  const char* what;
  std::uint64_t desk_holds;
  std::function<void(Table&)> write;
};

class HeldByTheDesk : public TableLocks, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldByTheDesk, FailsAfterTheBoundedWaitWithNothingWritten) {
  const HeldCase& c = GetParam();
  ASSERT_TRUE(desk->TryLock(c.desk_holds, 1, LockMode::kExclusive));
  const std::string before = Bytes();
  try {
    c.write(*table);
    FAIL() << "the write went through a lock the desk holds";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Record is in use by another user.");
  }
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(table->record_count(), 4u);
  // It waited the documented time, by the clock, and not much longer.
  EXPECT_GE(clock.Waited(), dbf::kLockWait);
  EXPECT_LT(clock.Waited(), dbf::kLockWait + std::chrono::milliseconds(200));
}

INSTANTIATE_TEST_SUITE_P(Writes, HeldByTheDesk,
                         ::testing::Values(HeldCase{"Update", kThirdRecordByte,
                                                    [](Table& t) {
                                                      t.UpdateRecord(2, {{1, C("09:00")}});
                                                    }},
                                           HeldCase{"Delete", kThirdRecordByte,
                                                    [](Table& t) { t.DeleteRecord(2); }},
                                           HeldCase{"Append", kHeaderByte,
                                                    [](Table& t) {
                                                      t.AppendRecord({{0, I(5)}});
                                                    }},
                                           HeldCase{"LockRecords", kThirdRecordByte,
                                                    [](Table& t) {
                                                      const std::uint32_t records[] = {0, 1, 2, 3};
                                                      t.LockRecords(records);
                                                    }}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(TableLocks, OtherRecordsStayWritableWhileTheDeskHoldsOne) {
  ASSERT_TRUE(desk->TryLock(kThirdRecordByte, 1, LockMode::kExclusive));
  table->UpdateRecord(1, {{1, C("09:00")}});
  table->DeleteRecord(3);
  std::vector<std::byte> record;
  table->ReadRecords(1, 1, record);
  EXPECT_EQ(table->CharacterView(record, 1), "09:00");
  EXPECT_TRUE(clock.inner.sleeps().empty());
}

TEST_F(TableLocks, AWriteGoesThroughOnceTheDeskLetsGoWithinTheWait) {
  ASSERT_TRUE(desk->TryLock(kThirdRecordByte, 1, LockMode::kExclusive));
  int sleeps = 0;
  clock.on_sleep = [&] {
    if (++sleeps == 3) desk->Unlock(kThirdRecordByte, 1);
  };
  table->UpdateRecord(2, {{1, C("09:00")}});
  std::vector<std::byte> record;
  table->ReadRecords(2, 1, record);
  EXPECT_EQ(table->CharacterView(record, 1), "09:00");
  EXPECT_EQ(sleeps, 3);
}

TEST_F(TableLocks, LocksAreHeldOnlyForTheWrite) {
  table->UpdateRecord(2, {{1, C("09:00")}});
  table->DeleteRecord(2);
  table->AppendRecord({{0, I(5)}});
  EXPECT_TRUE(DeskCanLock(kThirdRecordByte));
  EXPECT_TRUE(DeskCanLock(kHeaderByte));
  EXPECT_TRUE(DeskCanLock(0x7FFFFFFE - 5));
}

TEST_F(TableLocks, HeldRecordsStayLockedAcrossWritesUntilTheHandleEnds) {
  const std::uint32_t records[] = {3, 0, 3};
  {
    const dbf::LockHandle held = table->LockRecords(records);
    EXPECT_FALSE(DeskCanLock(0x7FFFFFFE - 1));
    EXPECT_FALSE(DeskCanLock(0x7FFFFFFE - 4));
    table->UpdateRecord(0, {{1, C("07:00")}});
    table->DeleteRecord(3);
    // A write of a record the handle holds must not drop the handle's lock.
    EXPECT_FALSE(DeskCanLock(0x7FFFFFFE - 1));
    EXPECT_FALSE(DeskCanLock(0x7FFFFFFE - 4));
    // Locking an already held record again leaves it to the first handle.
    const std::uint32_t again[] = {0};
    table->LockRecords(again).Release();
    EXPECT_FALSE(DeskCanLock(0x7FFFFFFE - 1));
  }
  EXPECT_TRUE(DeskCanLock(0x7FFFFFFE - 1));
  EXPECT_TRUE(DeskCanLock(0x7FFFFFFE - 4));
}

TEST_F(TableLocks, AFailedLockOfSeveralReleasesTheOnesItTook) {
  ASSERT_TRUE(desk->TryLock(kThirdRecordByte, 1, LockMode::kExclusive));
  const std::uint32_t records[] = {0, 1, 2, 3};
  EXPECT_THROW(table->LockRecords(records), Error);
  desk->Unlock(kThirdRecordByte, 1);
  for (std::uint64_t n = 1; n <= 4; ++n) EXPECT_TRUE(DeskCanLock(0x7FFFFFFE - n)) << n;
}

TEST_F(TableLocks, TheDateIsLeftToTheDeskWhileItHoldsTheHeader) {
  // The fixture was written with an old date; a write stamps the clock's.
  ASSERT_TRUE(desk->TryLock(kHeaderByte, 1, LockMode::kExclusive));
  const std::string before = Bytes();
  table->UpdateRecord(0, {{1, C("07:00")}});
  const std::string held = Bytes();
  EXPECT_EQ(held.substr(1, 3), before.substr(1, 3));
  EXPECT_NE(held, before);
  desk->Unlock(kHeaderByte, 1);
  table->UpdateRecord(0, {{1, C("07:05")}});
  const std::string free = Bytes();
  EXPECT_EQ(free.substr(1, 3), std::string({char(26), char(12), char(8)}));  // 2026-12-08
}

TEST_F(TableLocks, AReadOnlyTableTakesNoLocks) {
  auto reader = OpenTable(dir.str(), "t", false);
  const std::uint32_t records[] = {0};
  EXPECT_THROW(reader->LockRecords(records), Error);
  EXPECT_TRUE(DeskCanLock(0x7FFFFFFE - 1));
}

}  // namespace
}  // namespace vel::db
