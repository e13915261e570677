// The desk program writes the slot between a booking's free test and its UPDATE: the desk's
// row must survive and the booking must say it did not get the slot.
#include <gtest/gtest.h>

#include "booking/book_slot.h"
#include "booking/book_slot_by_policy.h"
#include "booking_fixture.h"

namespace vel::testing {
namespace {

using Lines = std::vector<std::string>;

enum class Booking { kById, kByPolicy };
enum class Desk { kBooks, kDeletes };

struct RaceCase {
  const char* what;
  Booking booking;
  Desk desk;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.what; }

class BookingRace : public BookingFixture, public ::testing::WithParamInterface<RaceCase> {
 protected:
  BookingRace() { desk_ado.SetConnectionString(ado.connection_string()); }

  // The desk program's own statement on the same files, run through its own connection.
  void DeskRuns(const std::string& statement) {
    desk_sql.SetText(statement);
    EXPECT_EQ(desk_sql.ExecSql(), 1);
  }

  db::Connection desk_ado{clock};
  db::Query desk_sql{desk_ado};
};

TEST_P(BookingRace, TheDeskKeepsTheSlotAndTheAnswerIsFive) {
  const RaceCase& c = GetParam();
  const std::string where = " WHERE kw=1203 AND DTOS(dat)='" + DayDigits(3) + "' AND tim='08:30'";
  int updates = 0;
  ado.SetBeforeStatement([&](std::string_view statement) {
    if (!statement.starts_with("UPDATE")) return;
    ++updates;
    if (c.desk == Desk::kBooks) {
      DeskRuns("UPDATE m2401 SET kl=500, fiol='Desk D.D.', phone='DESK', tel=4" + where);
    } else {
      DeskRuns("DELETE FROM m2401" + where);
    }
  });
  const std::vector<std::string> before = Records();

  SlotRequest request{.surname = "b",
                      .policy = "555",
                      .code = "1203",
                      .day = DayDigits(3),
                      .time = "08:30",
                      .patient = "77"};
  ScheduleOutcome outcome;
  if (c.booking == Booking::kById) {
    outcome = BookSlot(db, status, directory, request);
  } else {
    request.patient = "0";
    outcome = BookSlotByPolicy(db, status, request);
  }

  EXPECT_EQ(outcome.answer, "5");
  EXPECT_EQ(updates, 1);  // the free test passed; the desk came in before the UPDATE
  const std::string prefix = c.booking == Booking::kById ? "" : "#2 ";
  const Lines log = Log("zapis");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[0].starts_with(prefix + "UPDATE m2401 SET")) << log[0];
  EXPECT_EQ(log[1], prefix + "ok");
  EXPECT_EQ(log[2], prefix + "status: 5");

  const std::vector<std::string> after = Records();
  EXPECT_EQ(Changed(before, after), std::vector<std::size_t>{kFree});
  if (c.desk == Desk::kBooks) {
    EXPECT_EQ(Column(kFree, "kl"), "500");
    EXPECT_EQ(Column(kFree, "fiol"), Padded("Desk D.D.", 40));
    EXPECT_EQ(Column(kFree, "phone"), Padded("DESK", 15));
    EXPECT_EQ(Column(kFree, "tel"), "4");
    EXPECT_EQ(Column(kFree, "polis"), std::string(20, ' '));
    EXPECT_EQ(Column(kFree, "fam_reg"), std::string(20, ' '));
    EXPECT_EQ(Column(kFree, "dt_zap"), "");
  } else {
    // Only the deletion flag differs.
    EXPECT_EQ(after[kFree][0], '*');
    EXPECT_EQ(after[kFree].substr(1), before[kFree].substr(1));
  }
  // The attempt reached its confirmation: it is counted and the lists are sent again.
  EXPECT_EQ(key.Get("record_cnt"), "42");
  EXPECT_TRUE(outcome.schedule_changed);
  EXPECT_FALSE(ado.connected());
}

INSTANTIATE_TEST_SUITE_P(
    Race, BookingRace,
    ::testing::Values(RaceCase{"ById_DeskBooks", Booking::kById, Desk::kBooks},
                      RaceCase{"ById_DeskDeletes", Booking::kById, Desk::kDeletes},
                      RaceCase{"ByPolicy_DeskBooks", Booking::kByPolicy, Desk::kBooks},
                      RaceCase{"ByPolicy_DeskDeletes", Booking::kByPolicy, Desk::kDeletes}),
    [](const auto& info) { return std::string(info.param.what); });

// The desk books the same patient into the slot the desk's own way: the service wrote nothing,
// so it does not claim the booking.
TEST_F(BookingFixture, ASlotTheDeskGaveTheSamePatientIsNotClaimed) {
  db::Connection desk_ado{clock};
  db::Query desk_sql{desk_ado};
  desk_ado.SetConnectionString(ado.connection_string());
  ado.SetBeforeStatement([&](std::string_view statement) {
    if (!statement.starts_with("UPDATE")) return;
    desk_sql.SetText("UPDATE m2401 SET kl=77, fiol='Desk' WHERE kw=1203 AND DTOS(dat)='" +
                     DayDigits(3) + "' AND tim='08:30'");
    desk_sql.ExecSql();
  });
  const SlotRequest request{.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "77"};
  EXPECT_EQ(BookSlot(db, status, directory, request).answer, "5");
  EXPECT_EQ(Column(kFree, "fiol"), Padded("Desk", 40));
  EXPECT_EQ(Column(kFree, "fam_reg"), std::string(20, ' '));
}

}  // namespace
}  // namespace vel::testing
