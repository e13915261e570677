// Booking for a registered patient: the early answers, the block of codes, the slot lookup, the
// written row, the confirmation, the status key's count and the schedule change it reports.
#include "booking/book_slot.h"

#include <gtest/gtest.h>

#include <cctype>

#include "booking/slot_key.h"
#include "booking_fixture.h"
#include "core/error.h"

namespace vel::testing {
namespace {

using Lines = std::vector<std::string>;

// Shortcut for the slot key of a code on a day, given as an offset, at a time.
std::string Key(int day, const std::string& time, const std::string& kw) {
  return SlotKey(kw, DayDigits(day), time);
}

// Builds the expected logged UPDATE. fam_reg gets "OVRA-" and the id as sent, while kl gets the
// given kl or else the id; the two differ when the id has a leading zero.
std::string Update(const std::string& id, const std::string& name, const std::string& tel,
                   const std::string& key, const std::string& kl = "") {
  return "UPDATE m2401 SET dt_zap=DATETIME(), data_naz=DATETIME(), phone='OVRA', fam_reg='OVRA-" +
         id + "', fiol='" + name + "',kl=" + (kl.empty() ? id : kl) + ",tel=" + tel +
         " WHERE DTOC(dat,1)+tim+str(kw,5)='" + key + "' AND kl=0 AND allt(fiol)=''";
}

struct BookCase {
  const char* what;
  SlotRequest request;
  std::string answer;
  Lines zapis;
  int booked = -1;  // the record that holds the patient afterwards; -1: no record changes
  // Expected kl, display name and tel of the booked record; tel defaults to 2, as the booking does
  // when no tel is sent.
  std::int32_t kl = 0;
  std::string name = {};
  std::int32_t tel = 2;
};

void PrintTo(const BookCase& c, std::ostream* os) { *os << c.what; }

class BookSlotCases : public BookingFixture, public ::testing::WithParamInterface<BookCase> {};

TEST_P(BookSlotCases, AnswersLogsAndWrites) {
  const BookCase& c = GetParam();
  const std::vector<std::string> before = Records();

  const ScheduleOutcome outcome = BookSlot(db, status, directory, c.request);

  EXPECT_EQ(outcome.answer, c.answer);

  EXPECT_EQ(Log("zapis"), c.zapis);
  EXPECT_FALSE(ado.connected());
  const std::vector<std::string> after = Records();
  // The count rises on "ok", and on "5" only when a record was written. No case here pairs 5 with
  // a written record.
  const bool counted = c.answer == "ok" || (c.answer == "5" && c.booked >= 0);
  if (c.booked < 0) {
    EXPECT_EQ(Changed(before, after), std::vector<std::size_t>{});
  } else {
    const auto record = static_cast<std::size_t>(c.booked);
    EXPECT_EQ(Changed(before, after), std::vector<std::size_t>{record});
    EXPECT_EQ(Column(record, "kl"), std::to_string(c.kl));
    EXPECT_EQ(Column(record, "fiol"), Padded(c.name, 40));
    EXPECT_EQ(Column(record, "phone"), Padded("OVRA", 15));
    EXPECT_EQ(Column(record, "fam_reg"), Padded("OVRA-" + c.request.patient, 20));
    EXPECT_EQ(Column(record, "tel"), std::to_string(c.tel));
    EXPECT_EQ(Column(record, "dt_zap"), DayText(0) + " 21:05:07");
    EXPECT_EQ(Column(record, "data_naz"), DayText(0) + " 21:05:07");
    // ntal and filtr must keep the values 0 and f, showing that the update leaves them alone.
    EXPECT_EQ(Column(record, "ntal"), "0");
    EXPECT_EQ(Column(record, "filtr"), Padded("f", 10));
  }
  EXPECT_EQ(key.Get("record_cnt"), counted ? "42" : "41");
  EXPECT_EQ(key.Get("record_time"), counted ? DayText(0) + " 21:05:07" : "");
  EXPECT_EQ(outcome.schedule_changed, counted);
}

const std::string kAbcd = "Abcd E.F.";

// The id must be digits and name a directory patient who has a surname. With a leading zero,
// "0123" finds patient 123: kl becomes 123 while fam_reg keeps "0123". An upcoming booking in the
// code's block answers 5, but one in another block does not. A booking today blocks only when its
// time is after the current minute 21:05. The code is padded to five characters in the key, so
// "01203" misses the slot that "1203" finds. A tel that is no whole number answers 0. Neither a
// past day nor ist_zap is checked.
INSTANTIATE_TEST_SUITE_P(
    BookSlot, BookSlotCases,
    ::testing::Values(
        BookCase{"no patient id",
                 {.code = "1203", .day = DayDigits(3), .time = "08:30"},
                 "",
                 Lines{"User is null"}},
        BookCase{"letters for the id",
                 {.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "7x"},
                 "",
                 Lines{"Error user search"}},
        BookCase{"a patient without a surname",
                 {.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "90"},
                 "",
                 Lines{"Error user search"}},
        BookCase{"a patient who is not in the directory",
                 {.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "999"},
                 "",
                 Lines{"No user login"}},
        BookCase{"a free slot; tel defaults to 2",
                 {.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "77"},
                 "ok",
                 Lines{Update("77", kAbcd, "2", Key(3, "08:30", "1203")), "ok", "status: ok"},
                 kFree,
                 77,
                 kAbcd},
        BookCase{
            "tel as sent",
            {.code = "1203", .day = DayDigits(3), .time = "08:30", .tel = "7", .patient = "77"},
            "ok",
            Lines{Update("77", kAbcd, "7", Key(3, "08:30", "1203")), "ok", "status: ok"},
            kFree,
            77,
            kAbcd,
            7},
        BookCase{"the id with a leading zero names the same patient",
                 {.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "0123"},
                 "ok",
                 Lines{Update("0123", "Иванов И.П."_cp1251s, "2", Key(3, "08:30", "1203"), "123"),
                       "ok", "status: ok"},
                 kFree,
                 123,
                 "Иванов И.П."_cp1251s},
        BookCase{"an upcoming booking in the same block",
                 {.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "55"},
                 "5",
                 Lines{"user-55 have nom: 1500 " + DayText(2) + " 10:00"}},
        BookCase{
            "an upcoming booking in another block",
            {.code = "2203", .day = DayDigits(3), .time = "08:30", .patient = "55"},
            "ok",
            Lines{Update("55", "Smith S.S.", "2", Key(3, "08:30", "2203")), "ok", "status: ok"},
            kOtherBlock,
            55,
            "Smith S.S."},
        BookCase{
            "a booking earlier today",
            {.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "56"},
            "ok",
            Lines{Update("56", "Jones J.J.", "2", Key(3, "08:30", "1203")), "ok", "status: ok"},
            kFree,
            56,
            "Jones J.J."},
        BookCase{"a booking later today",
                 {.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "58"},
                 "5",
                 Lines{"user-58 have nom: 1300 " + DayText(0) + " 21:06"}},
        BookCase{
            "a booking in the current minute is not later than now",
            {.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "59"},
            "ok",
            Lines{Update("59", "White W.W.", "2", Key(3, "08:30", "1203")), "ok", "status: ok"},
            kFree,
            59,
            "White W.W."},
        BookCase{"an upcoming row without a time",
                 {.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "57"},
                 "0",
                 Lines{}},
        BookCase{"a code that is no whole number",
                 {.code = "12a", .day = DayDigits(3), .time = "08:30", .patient = "77"},
                 "0",
                 Lines{}},
        BookCase{"a short code is padded in the slot key",
                 {.code = "7", .day = DayDigits(4), .time = "08:15", .patient = "77"},
                 "ok",
                 Lines{Update("77", kAbcd, "2", DayDigits(4) + "08:15    7"), "ok", "status: ok"},
                 kCode7,
                 77,
                 kAbcd},
        BookCase{"a five-character code is taken as it is",
                 {.code = "01203", .day = DayDigits(3), .time = "08:30", .patient = "77"},
                 "2",
                 Lines{"nom not found"}},
        BookCase{"a slot held by a name",
                 {.code = "1203", .day = DayDigits(3), .time = "09:00", .patient = "77"},
                 "3",
                 Lines{"nom busy - kl:0 fiol:X"}},
        BookCase{"a slot held by another patient",
                 {.code = "3203", .day = DayDigits(6), .time = "11:00", .patient = "123"},
                 "3",
                 Lines{"nom busy - kl:77 fiol:Abcd E.F."}},
        BookCase{"no such slot",
                 {.code = "1203", .day = DayDigits(3), .time = "08:45", .patient = "77"},
                 "2",
                 Lines{"nom not found"}},
        BookCase{
            "a tel that is no whole number",
            {.code = "1203", .day = DayDigits(3), .time = "08:30", .tel = "2,5", .patient = "77"},
            "0",
            Lines{}},
        BookCase{"neither the day nor ist_zap is checked",
                 {.code = "1203", .day = DayDigits(-3), .time = "08:30", .patient = "77"},
                 "ok",
                 Lines{Update("77", kAbcd, "2", Key(-3, "08:30", "1203")), "ok", "status: ok"},
                 kPast,
                 77,
                 kAbcd}),
    [](const auto& info) {
      // Turns the description into a valid test name by replacing every character that is not a
      // letter or digit with an underscore.
      std::string name;
      for (const char c : std::string(info.param.what)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

TEST_F(BookingFixture, BookingRunsThreeSelectsAndTheUpdate) {
  const SlotRequest request{.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "77"};
  ASSERT_EQ(BookSlot(db, status, directory, request).answer, "ok");
  // The lookup select runs twice: once to find the slot and once to read it back after the update.
  const std::string find =
      "select kw,kl,fiol,dat,tim,filtr from m2401 WHERE "
      "DTOC(dat,1)+tim+str(kw,5)='" +
      Key(3, "08:30", "1203") + "'";
  // The first select limits the patient's upcoming bookings to the block 1000 to 1999 that
  // contains code 1203.
  EXPECT_EQ(Log("sql"),
            (Lines{" [0] select kw,dat,tim from m2401 WHERE kl=77 AND DATE()<=dat AND kw>=1000 "
                   "AND kw<=1999",
                   " [0] " + find, " [0] " + find}));
}

TEST_F(BookingFixture, NoPatientIsFoundInAnEmptyDirectory) {
  // An empty directory fails before any database query, so the sql log stays empty.
  LoadDirectory({});
  const SlotRequest request{.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "77"};
  EXPECT_EQ(BookSlot(db, status, directory, request).answer, "");
  EXPECT_EQ(Log("zapis"), Lines{"No user login"});
  EXPECT_EQ(Log("sql"), Lines{});
}

TEST_F(BookingFixture, TheCountGoesUpFromWhatTheKeyHolds) {
  // Starting from 0, two bookings bring the count to 2, each one reading the key anew.
  key.WriteString("record_cnt", "0");
  const SlotRequest first{.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "77"};
  const SlotRequest second{.code = "2203", .day = DayDigits(3), .time = "08:30", .patient = "123"};
  EXPECT_EQ(BookSlot(db, status, directory, first).answer, "ok");
  EXPECT_EQ(BookSlot(db, status, directory, second).answer, "ok");
  EXPECT_EQ(key.Get("record_cnt"), "2");
}

TEST_F(BookingFixture, AnUnreadableCountKeepsTheStatusAlreadyReached) {
  // A count that is no number is left untouched, yet the booking, its time stamp and the closed
  // connection all still hold.
  key.WriteString("record_cnt", "many");
  const SlotRequest request{.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "77"};
  EXPECT_EQ(BookSlot(db, status, directory, request).answer, "ok");
  EXPECT_EQ(key.Get("record_cnt"), "many");
  EXPECT_EQ(key.Get("record_time"), DayText(0) + " 21:05:07");
  EXPECT_EQ(Column(kFree, "kl"), "77");
  EXPECT_FALSE(ado.connected());
}

TEST_F(BookingFixture, AMissingScheduleEndsWithZeroAndClosesTheConnection) {
  // Without the table file the first select fails, so BookSlot answers 0, logs nothing to zapis
  // and leaves the count at 41.
  std::filesystem::remove(dir.path() / "m2401.dbf");
  const SlotRequest request{.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "77"};
  EXPECT_EQ(BookSlot(db, status, directory, request).answer, "0");
  EXPECT_EQ(Log("zapis"), Lines{});
  EXPECT_EQ(Log("system").size(), 1u);  // the failed select, logged by RunSql
  EXPECT_EQ(key.Get("record_cnt"), "41");
  EXPECT_FALSE(ado.connected());
}

TEST_F(BookingFixture, ADatabaseThatCannotBeOpenedIsTheCallersFailure) {
  // A data source in a missing folder makes the open throw. The error reaches the caller, and the
  // connection is still closed afterwards.
  ado.SetConnectionString("Provider=VFPOLEDB;Data Source=" + dir.File("missing"));
  const SlotRequest request{.code = "1203", .day = DayDigits(3), .time = "08:30", .patient = "77"};
  EXPECT_THROW(BookSlot(db, status, directory, request), Error);
  EXPECT_FALSE(ado.connected());
}

TEST(DisplayName, SurnameCapitalisedThenTheInitials) {
  // The surname gets a capital first letter and a lower-case rest, then each initial with a dot.
  // Empty initials leave just the dots, and the Cyrillic letter ё is capitalised too.
  EXPECT_EQ(DisplayName(DirectoryPatient(1, "abcd", "E", "F")), "Abcd E.F.");
  EXPECT_EQ(DisplayName(DirectoryPatient(1, "иВАНОВ"_cp1251s, "И"_cp1251s, "П"_cp1251s)),
            "Иванов И.П."_cp1251s);
  EXPECT_EQ(DisplayName(DirectoryPatient(1, "ёлкин"_cp1251s, "", "")), "Ёлкин .."_cp1251s);
}

}  // namespace
}  // namespace vel::testing
