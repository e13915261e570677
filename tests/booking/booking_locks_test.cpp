// Bookings beside a desk program in another process that locks records as the desk's engine
// does: a slot the desk holds is never changed under it, and writes on both sides survive.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "booking/book_slot.h"
#include "booking_fixture.h"
#include "platform/process.h"

namespace vel::testing {
namespace {

using namespace std::chrono_literals;

std::string DeskProgram() {
#ifdef _WIN32
  return (BinaryDir() / "desk_program.exe").string();
#else
  return (BinaryDir() / "desk_program").string();
#endif
}

// The lock byte of record `index` (0-based), as the desk program computes it.
std::string RecordByte(std::size_t index) { return std::to_string(0x7FFFFFFEull - 1 - index); }

void WaitForFile(const std::filesystem::path& path) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
}

TEST_F(BookingFixture, ASlotTheDeskHoldsLockedFailsTheBookingAndStaysAsItWas) {
  const std::filesystem::path ready = dir.path() / "ready";
  auto desk = platform::StartChildProcess(
      {DeskProgram(), "hold", dir.File("m2401.dbf"), RecordByte(kFree), ready.string()}, {},
      dir.File("desk.out"));
  WaitForFile(ready);
  const std::vector<std::string> before = Records();

  const SlotRequest request{.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "77"};
  // The UPDATE fails as any failed statement does: the attempt ends with the status reached.
  const ScheduleOutcome outcome = BookSlot(db, status, directory, request);
  EXPECT_EQ(outcome.answer, "0");
  EXPECT_FALSE(outcome.schedule_changed);
  EXPECT_EQ(Records(), before);
  const std::vector<std::string> log = Log("zapis");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("UPDATE m2401 SET")) << log[0];
  EXPECT_EQ(key.Get("record_cnt"), "41");
  EXPECT_FALSE(ado.connected());

  // Once the desk lets go, the same booking goes through.
  desk.reset();
  EXPECT_EQ(BookSlot(db, status, directory, request).answer, "ok");
  EXPECT_EQ(Column(kFree, "kl"), "77");
}

// Time that starts at the fixture's moment and really passes: the lock waits must last.
class PacedClock final : public Clock {
 public:
  DateTime Now() override {
    const auto passed = std::chrono::steady_clock::now() - start_;
    return DateTime{start_ms_ +
                    std::chrono::duration_cast<std::chrono::milliseconds>(passed).count()};
  }
  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

 private:
  std::int64_t start_ms_ = DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42}).ms;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Twenty slots, each booked and freed again round after round by the service while the desk
// keeps rewriting the same records whole (adding one to ntal each time, lingering between
// its read and its write). Without the locks either side overwrites the other's change.
TEST(BookingBesideTheDesk, NeitherSideLosesAWrite) {
  constexpr int kSlots = 20;
  constexpr int kRounds = 60;
  TempDir dir;
  PacedClock clock;
  MemoryStatusKey key;
  StatusLog status{key, clock};
  db::Connection ado{clock};
  db::Query sql{ado};
  ClinicDatabase db{ado, sql, status, clock};
  PatientDirectory directory;
  ado.SetConnectionString(db::ClinicConnectionString(dir.str()));
  key.WriteString("record_cnt", "0");

  std::vector<M2401Row> rows;
  std::vector<std::string> times;
  for (int i = 0; i < kSlots; ++i) {
    char tim[6];
    std::snprintf(tim, sizeof tim, "%02d:%02d", 8 + i / 4, (i % 4) * 15);
    times.emplace_back(tim);
    rows.push_back(ScheduleRow(3, tim, 1203));
    directory.Append(DirectoryPatient(i + 1, "patient", "A", "B"));
  }
  directory.Publish();
  CreateM2401(dir.str(), rows);
  const auto schedule = db::OpenTable(dir.str(), "m2401", false);
  const std::uint32_t ntal = schedule->fields()[*schedule->FindField("ntal")].offset;

  const std::string stop = dir.File("stop");
  auto desk = platform::StartChildProcess({DeskProgram(), "write", dir.File("m2401.dbf"),
                                           std::to_string(ntal), "100000000", "2401", stop},
                                          {}, dir.File("desk.out"));
  db::Connection free_ado{clock};
  db::Query free_sql{free_ado};
  free_ado.SetConnectionString(ado.connection_string());
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kSlots; ++i) {
      const SlotRequest request{
          .code = "1203", .day = DayDigits(3), .time = times[i], .patient = std::to_string(i + 1)};
      ASSERT_EQ(BookSlot(db, status, directory, request).answer, "ok") << round << " " << i;
      free_sql.SetText("UPDATE m2401 SET kl=0, fiol='' WHERE tim='" + times[i] +
                       "' AND kl=" + std::to_string(i + 1));
      // A booking the desk wrote over would leave nothing to free here.
      ASSERT_EQ(free_sql.ExecSql(), 1) << round << " " << i;
    }
  }
  std::ofstream(stop) << "stop\n";
  ASSERT_EQ(desk->Wait(60s), 0) << ReadFileBytes(dir.path() / "desk.out");
  const long desk_writes = std::stol(ReadFileBytes(dir.path() / "desk.out"));
  EXPECT_GT(desk_writes, 0);

  // Every desk write is there, and every slot is free as the service left it.
  long counted = 0;
  free_sql.SetText("select kl, fiol, ntal from m2401");
  free_sql.Open();
  for (; !free_sql.Eof(); free_sql.Next()) {
    counted += free_sql.FieldIntByName("ntal");
    EXPECT_EQ(free_sql.FieldIntByName("kl"), 0);
  }
  free_sql.Close();
  EXPECT_EQ(counted, desk_writes);
  EXPECT_EQ(key.Get("record_cnt"), std::to_string(kSlots * kRounds));
}

}  // namespace
}  // namespace vel::testing
