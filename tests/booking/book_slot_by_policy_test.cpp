// Booking by surname and policy: the early answers, the policy's upcoming bookings under any
// code, the slot lookup, the written row and its confirmation.
#include "booking/book_slot_by_policy.h"

#include <gtest/gtest.h>

#include <cctype>

#include "booking/slot_key.h"
#include "booking_fixture.h"

namespace vel::testing {
namespace {

using Lines = std::vector<std::string>;

// Builds the logged UPDATE of a policy booking. fiol is the surname after an asterisk, kl is 0 and
// tel is always 2. The WHERE part only matches a slot that is still free, with kl=0 and an empty
// fiol.
std::string Update(const std::string& policy, const std::string& surname, const std::string& key) {
  return "#2 UPDATE m2401 SET dt_zap=DATETIME(), data_naz=DATETIME(), phone='OVRA', polis='" +
         policy + "', fam_reg='OVRA', fiol='*" + surname + "',kl=0,tel=2" +
         " WHERE DTOC(dat,1)+tim+str(kw,5)='" + key + "' AND kl=0 AND allt(fiol)=''";
}

// The key of the free slot of code 1203 on day 3 at 08:30, which the successful cases book.
const std::string kKey = SlotKey("1203", DayDigits(3), "08:30");
const std::string kPetrov = "Петров"_cp1251s;

struct PolicyCase {
  const char* what;
  SlotRequest request;
  std::string answer;
  Lines zapis;
  int booked = -1;  // the record written; -1: no record changes
  // Expected column texts before padding to the column width, used only when booked names a
  // record.
  std::string polis = {};
  std::string fiol = {};
};

// Lets gtest print a failing case by its description.
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.what; }

// The defaults ask for the free 1203 slot on day 3 at 08:30 with patient "0", the only id the
// policy booking accepts.
SlotRequest Slot(std::string surname, std::string policy, std::string kw = "1203", int day = 3,
                 std::string time = "08:30") {
  return {.surname = std::move(surname),
          .policy = std::move(policy),
          .code = std::move(kw),
          .day = DayDigits(day),
          .time = std::move(time),
          .patient = "0"};
}

SlotRequest WithPatient(SlotRequest request, std::string patient) {
  request.patient = std::move(patient);
  return request;
}

SlotRequest WithTel(SlotRequest request, std::string tel) {
  request.tel = std::move(tel);
  return request;
}

class BookSlotByPolicyCases : public BookingFixture,
                              public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(BookSlotByPolicyCases, AnswersLogsAndWrites) {
  const PolicyCase& c = GetParam();
  // A snapshot of every record, so the case can check exactly which one changed.
  const std::vector<std::string> before = Records();

  const ScheduleOutcome outcome = BookSlotByPolicy(db, status, c.request);

  EXPECT_EQ(outcome.answer, c.answer);

  EXPECT_EQ(Log("zapis"), c.zapis);
  // The connection must be closed again whatever the answer.
  EXPECT_FALSE(ado.connected());
  const std::vector<std::string> after = Records();
  // A case counts as booked exactly when it names a record. That includes the over-long policy,
  // whose row changes although the answer is 5.
  const bool counted = c.booked >= 0;
  if (!counted) {
    EXPECT_EQ(Changed(before, after), std::vector<std::size_t>{});
  } else {
    const auto record = static_cast<std::size_t>(c.booked);
    EXPECT_EQ(Changed(before, after), std::vector<std::size_t>{record});
    EXPECT_EQ(Column(record, "kl"), "0");
    EXPECT_EQ(Column(record, "fiol"), Padded(c.fiol, 40));
    EXPECT_EQ(Column(record, "polis"), Padded(c.polis, 20));
    EXPECT_EQ(Column(record, "phone"), Padded("OVRA", 15));
    EXPECT_EQ(Column(record, "fam_reg"), Padded("OVRA", 20));
    EXPECT_EQ(Column(record, "tel"), "2");
    EXPECT_EQ(Column(record, "dt_zap"), DayText(0) + " 21:05:07");
    EXPECT_EQ(Column(record, "data_naz"), DayText(0) + " 21:05:07");
  }
  // The key starts each case at 41, so only a booking raises the count by one and stamps
  // record_time.
  EXPECT_EQ(key.Get("record_cnt"), counted ? "42" : "41");
  EXPECT_EQ(key.Get("record_time"), counted ? DayText(0) + " 21:05:07" : "");
  EXPECT_EQ(outcome.schedule_changed, counted);
}

// The cases run from the early refusals, which answer the empty text and log one line, through a
// policy that already holds a booking under any code (5), a taken slot (3), a missing slot (2) and
// a code that is no whole number (0, nothing logged). In the last case the 21-digit policy is
// written but read back cut to the 20-character column. The confirmation then sees another policy
// and answers 5, although the row changed and the count still rises.
INSTANTIATE_TEST_SUITE_P(
    BookSlotByPolicy, BookSlotByPolicyCases,
    ::testing::Values(
        PolicyCase{"no id", WithPatient({.surname = "a", .policy = "555", .code = "1203"}, ""), "",
                   Lines{"#2 User id is not 0"}},
        PolicyCase{"an id other than 0",
                   WithPatient({.surname = "a", .policy = "555", .code = "1203"}, "5"), "",
                   Lines{"#2 User id is not 0"}},
        PolicyCase{"an id that is 0 only as a number",
                   WithPatient({.surname = "a", .policy = "555", .code = "1203"}, "00"), "",
                   Lines{"#2 User id is not 0"}},
        PolicyCase{"a surname of blanks", Slot("   ", "555"), "", Lines{"#2 No user fam"}},
        PolicyCase{"no policy", Slot("a", ""), "", Lines{"#2 No user polis"}},
        PolicyCase{"a policy of blanks", Slot("a", " \t "), "", Lines{"#2 No user polis"}},
        PolicyCase{"surname and policy trimmed, tel always 2",
                   WithTel(Slot("  " + kPetrov + "  ", " 555 "), "7"), "ok",
                   Lines{Update("555", kPetrov, kKey), "#2 ok", "#2 status: ok"}, kFree, "555",
                   "*" + kPetrov},
        PolicyCase{"the policy holds a booking under another code", Slot("b", "1234567890", "2203"),
                   "5", Lines{"#2 user-0 have nom: 1000 " + DayText(5) + " 12:30"}},
        PolicyCase{"a slot held by policy", Slot("b", "777", "1000", 5, "12:30"), "3",
                   Lines{"#2 nom busy - kl:0 fiol:*" + kPetrov}},
        PolicyCase{"a slot held by patient id", Slot("b", "777", "3203", 6, "11:00"), "3",
                   Lines{"#2 nom busy - kl:77 fiol:Abcd E.F."}},
        PolicyCase{"no such slot", Slot("b", "777", "1203", 3, "08:45"), "2",
                   Lines{"#2 nom not found"}},
        PolicyCase{"a code that is no whole number", Slot("b", "777", "12a"), "0", Lines{}},
        PolicyCase{"a policy longer than the column is read back as another",
                   Slot("b", "123456789012345678901"), "5",
                   Lines{Update("123456789012345678901", "b", kKey), "#2 ok", "#2 status: 5"},
                   kFree, "12345678901234567890", "*b"}),
    [](const auto& info) {
      // Turns the description into a valid test name by replacing every character that is not a
      // letter or digit with an underscore.
      std::string name;
      for (const char c : std::string(info.param.what)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

TEST_F(BookingFixture, BookingByPolicyRunsItsStatementsWithTheTrimmedPolicy) {
  // The blanks around surname and policy show the trimming, and tel 9 shows that tel is written as
  // 2 anyway.
  const SlotRequest request{.surname = " Ab ",
                            .policy = " 555 ",
                            .code = "1203",
                            .day = DayDigits(3),
                            .time = "08:30",
                            .tel = "9",
                            .patient = "0"};
  ASSERT_EQ(BookSlotByPolicy(db, status, request).answer, "ok");
  EXPECT_EQ(Column(kFree, "fiol"), Padded("*Ab", 40));
  EXPECT_EQ(Column(kFree, "tel"), "2");
  // Three selects run in order: the policy's upcoming bookings under any code, the slot lookup,
  // and the read-back that also fetches polis for the confirmation.
  EXPECT_EQ(Log("sql"),
            (Lines{" [0] select kw,dat,tim from m2401 WHERE polis='555' AND DATE()<=dat",
                   " [0] select kw,kl,fiol,dat,tim,filtr from m2401 WHERE "
                   "DTOC(dat,1)+tim+str(kw,5)='" +
                       kKey + "'",
                   " [0] select kw,kl,fiol,dat,tim,filtr,polis from m2401 WHERE "
                   "DTOC(dat,1)+tim+str(kw,5)='" +
                       kKey + "'"}));
}

TEST_F(BookingFixture, APolicyBookedInThePastDoesNotBlock) {
  std::vector<M2401Row> rows = StandardSchedule();
  // The clock stands at 21:05:07, so a booking at 09:00 today is already past and must not block.
  rows[kByPolicy].dat = Day(0);
  rows[kByPolicy].tim = "09:00";  // earlier today
  ReplaceSchedule(rows);
  const SlotRequest request{.surname = "b",
                            .policy = "1234567890",
                            .code = "1203",
                            .day = DayDigits(3),
                            .time = "08:30",
                            .patient = "0"};
  EXPECT_EQ(BookSlotByPolicy(db, status, request).answer, "ok");
  EXPECT_EQ(Column(kFree, "polis"), Padded("1234567890", 20));
}

}  // namespace
}  // namespace vel::testing
