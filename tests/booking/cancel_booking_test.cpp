// Cancelling: the input checks, which rows a cancellation frees and which it leaves alone, the
// columns it writes, its answers and the schedule change it reports.
#include "booking/cancel_booking.h"

#include <gtest/gtest.h>

#include <cctype>

#include "booking/book_slot.h"
#include "booking_fixture.h"

namespace vel::testing {
namespace {

using Lines = std::vector<std::string>;

// Selects the entry point a case runs: CancelBooking, which also takes the patient directory, or
// CancelBookingByPolicy, which takes no directory.
enum class Kind { kById, kByPolicy };

// Builds the exact line the by-id path must write to the "delete" log, so any change to the
// statement's spacing or quoting must be made here too. Only the date and time are quoted; kw and
// kl are not. For example, ("3203", 6, "77", "11:00") ends in "kw=3203 AND DTOS(dat)='…' AND kl=77
// AND tim='11:00'".
std::string ByIdStatement(const std::string& kw, int day, const std::string& kl,
                          const std::string& time) {
  return "UPDATE m2401 SET fiol='', kl=0, ntal=0, tel=0, phone='OVRA-DEL' WHERE kw=" + kw +
         " AND DTOS(dat)='" + DayDigits(day) + "' AND kl=" + kl + " AND tim='" + time + "'";
}

// Unlike the by-id form, this line starts with "#2", also blanks polis, and matches the slot on
// the quoted policy instead of kl. Cases with an all-blank policy expect " AND allt(polis)<>''"
// appended to it.
std::string ByPolicyStatement(const std::string& kw, int day, const std::string& policy,
                              const std::string& time) {
  return "#2UPDATE m2401 SET fiol='', polis='', kl=0, ntal=0, tel=0, phone='OVRA-DEL' WHERE kw=" +
         kw + " AND DTOS(dat)='" + DayDigits(day) + "' AND polis='" + policy + "' AND tim='" +
         time + "'";
}

struct CancelCase {
  const char* what;
  Kind kind;
  SlotRequest request;
  // The answer is "" when an input check refuses, "ok" when the statement ran, and "0" when the
  // code is not a whole number or the statement failed.
  std::string answer;
  // These are the lines expected in the "delete" log, in order. A run that gets as far as the
  // statement logs the statement itself, then its result.
  Lines log;
  bool reached = false;  // the database was opened
  int freed = -1;        // the record freed; -1: no record changes
};

// Makes gtest show only the description when it prints a failing parameter.
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.what; }

// The default code, day and time name the slot that the "patient's own slot" case frees as record
// kHeldBy77. Surname and policy stay empty.
SlotRequest ById(std::string kl, std::string kw = "3203", int day = 6, std::string time = "11:00") {
  return {.code = std::move(kw),
          .day = DayDigits(day),
          .time = std::move(time),
          .patient = std::move(kl)};
}

// The defaults name the slot that the "policy's own slot" case frees as record kByPolicy with
// policy 1234567890. The patient id stays empty.
SlotRequest ByPolicy(std::string policy, std::string surname = "b", std::string kw = "1000",
                     int day = 5, std::string time = "12:30") {
  return {.surname = std::move(surname),
          .policy = std::move(policy),
          .code = std::move(kw),
          .day = DayDigits(day),
          .time = std::move(time)};
}

class CancelCases : public BookingFixture, public ::testing::WithParamInterface<CancelCase> {};

// The test snapshots the records before the call, so Changed can report by index which rows the
// cancellation rewrote.
TEST_P(CancelCases, AnswersLogsAndWrites) {
  const CancelCase& c = GetParam();
  const std::vector<std::string> before = Records();

  const ScheduleOutcome outcome = c.kind == Kind::kById ? CancelBooking(db, directory, c.request)
                                                        : CancelBookingByPolicy(db, c.request);

  EXPECT_EQ(outcome.answer, c.answer);
  EXPECT_EQ(Log("delete"), c.log);
  // No cancellation may write to the "zapis" log.
  EXPECT_EQ(Log("zapis"), Lines{});
  // The connection must be closed on every path, including refused input and a failed statement.
  EXPECT_FALSE(ado.connected());
  const std::vector<std::string> after = Records();
  // No row changes when a check refuses the input. It also holds when the statement's WHERE
  // matches nothing: another holder's id, no such slot, another or untrimmed policy, or an
  // all-blank policy.
  if (c.freed < 0) {
    EXPECT_EQ(Changed(before, after), std::vector<std::size_t>{});
  } else {
    const auto record = static_cast<std::size_t>(c.freed);
    // The seeded schedule supplies the values of the columns a cancellation must leave alone.
    const std::vector<M2401Row> was = StandardSchedule();
    EXPECT_EQ(Changed(before, after), std::vector<std::size_t>{record});
    // Character columns read back padded to their width, so SET fiol='' comes back as 40 blanks,
    // and phone is padded to 15.
    EXPECT_EQ(Column(record, "fiol"), std::string(40, ' '));
    EXPECT_EQ(Column(record, "kl"), "0");
    EXPECT_EQ(Column(record, "ntal"), "0");
    EXPECT_EQ(Column(record, "tel"), "0");
    EXPECT_EQ(Column(record, "phone"), Padded("OVRA-DEL", 15));
    // Only the by-policy statement clears polis; a by-id cancellation keeps the seeded policy.
    EXPECT_EQ(Column(record, "polis"), Padded(c.kind == Kind::kById ? was[record].polis : "", 20));
    // What a cancellation leaves as it was.
    EXPECT_EQ(Column(record, "fam_reg"), Padded(was[record].fam_reg, 20));
    EXPECT_EQ(Column(record, "ist_zap"), Padded(was[record].ist_zap, 10));
    EXPECT_EQ(Column(record, "filtr"), Padded(was[record].filtr, 10));
    EXPECT_EQ(Column(record, "dt_zap"), "01.12.2026 9:00:00");
  }
  // The outcome reports a schedule change whenever the database was opened, even when no row
  // changed or the code was refused after opening. It does not report one when an input check
  // refused first.
  EXPECT_EQ(outcome.schedule_changed, c.reached);
  // Cancelling is not counted.
  EXPECT_EQ(key.Get("record_cnt"), "41");
  EXPECT_FALSE(key.Has("record_time"));
}

// Cases that stop at an input check answer "" with one log line. An empty surname is refused, but
// a surname of blanks is not. A code that is not a whole number opens the database yet logs only
// an error and answers "0". A slot held by someone else still logs the statement and "ok", but its
// kl condition matches no row.
INSTANTIATE_TEST_SUITE_P(
    Cancel, CancelCases,
    ::testing::Values(
        CancelCase{"no patient id", Kind::kById, ById(""), "", Lines{"User is null"}},
        CancelCase{"letters for the id", Kind::kById, ById("7 7"), "", Lines{"Error user search"}},
        CancelCase{"an id that is not in the directory, on its own slot", Kind::kById,
                   ById("999", "3203", 6, "11:15"), "", Lines{"No user login"}},
        CancelCase{"a patient without a surname", Kind::kById, ById("90"), "",
                   Lines{"No user login"}},
        CancelCase{"the patient's own slot", Kind::kById, ById("77"), "ok",
                   Lines{ByIdStatement("3203", 6, "77", "11:00"), "ok"}, true, kHeldBy77},
        CancelCase{"a slot held by someone else", Kind::kById, ById("123"), "ok",
                   Lines{ByIdStatement("3203", 6, "123", "11:00"), "ok"}, true},
        CancelCase{"no such slot", Kind::kById, ById("77", "3203", 6, "11:30"), "ok",
                   Lines{ByIdStatement("3203", 6, "77", "11:30"), "ok"}, true},
        CancelCase{"a code that is no whole number", Kind::kById, ById("77", "3203 OR 1=1"), "0",
                   Lines{"error"}, true},
        CancelCase{"no code", Kind::kById, ById("77", ""), "0", Lines{"error"}, true},
        CancelCase{"no surname", Kind::kByPolicy, ByPolicy("1234567890", ""), "",
                   Lines{"#2 Fam is null"}},
        CancelCase{"no policy", Kind::kByPolicy, ByPolicy(""), "", Lines{"#2 Polis is null"}},
        CancelCase{"the policy's own slot", Kind::kByPolicy, ByPolicy("1234567890"), "ok",
                   Lines{ByPolicyStatement("1000", 5, "1234567890", "12:30"), "#2 ok"}, true,
                   kByPolicy},
        CancelCase{
            "a surname of blanks is not empty", Kind::kByPolicy, ByPolicy("1234567890", "  "), "ok",
            Lines{ByPolicyStatement("1000", 5, "1234567890", "12:30"), "#2 ok"}, true, kByPolicy},
        CancelCase{"another policy", Kind::kByPolicy, ByPolicy("1234567891"), "ok",
                   Lines{ByPolicyStatement("1000", 5, "1234567891", "12:30"), "#2 ok"}, true},
        CancelCase{"the policy is not trimmed", Kind::kByPolicy, ByPolicy(" 1234567890"), "ok",
                   Lines{ByPolicyStatement("1000", 5, " 1234567890", "12:30"), "#2 ok"}, true},
        CancelCase{
            "a policy of blanks on a slot held by patient id", Kind::kByPolicy,
            ByPolicy("   ", "b", "3203", 6, "11:00"), "ok",
            Lines{ByPolicyStatement("3203", 6, "   ", "11:00") + " AND allt(polis)<>''", "#2 ok"},
            true},
        CancelCase{
            "a policy of blanks on a free slot", Kind::kByPolicy,
            ByPolicy(" ", "b", "1203", 3, "08:30"), "ok",
            Lines{ByPolicyStatement("1203", 3, " ", "08:30") + " AND allt(polis)<>''", "#2 ok"},
            true},
        CancelCase{"a code that is no whole number, by policy", Kind::kByPolicy,
                   ByPolicy("1234567890", "b", "1e3"), "0", Lines{"#2 error"}, true}),
    [](const auto& info) {
      // Replaces every byte that is not a letter or digit with '_', because gtest test names allow
      // only those. For example, "no such slot" becomes "no_such_slot". The cast to unsigned char
      // keeps isalnum defined for bytes above 127.
      std::string name;
      for (const char c : std::string(info.param.what)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

TEST_F(BookingFixture, AFailedCancelStillAsksForFreshListsAndClosesTheConnection) {
  // With the table file gone, the statement is logged and then fails. The answer is "0", yet a
  // schedule change is still reported and the connection is closed.
  std::filesystem::remove(dir.path() / "m2401.dbf");
  const ScheduleOutcome by_id = CancelBooking(db, directory, ById("77"));
  EXPECT_EQ(by_id.answer, "0");
  EXPECT_EQ(Log("delete"), (Lines{ByIdStatement("3203", 6, "77", "11:00"), "error"}));
  EXPECT_TRUE(by_id.schedule_changed);
  EXPECT_FALSE(ado.connected());

  const ScheduleOutcome by_policy = CancelBookingByPolicy(db, ByPolicy("1234567890"));
  EXPECT_EQ(by_policy.answer, "0");
  // Only the last line is checked, because the log already holds the by-id lines.
  EXPECT_EQ(Log("delete").back(), "#2 error");
  EXPECT_TRUE(by_policy.schedule_changed);
  EXPECT_FALSE(ado.connected());
}

TEST_F(BookingFixture, ACancelledSlotCanBeBookedAgain) {
  // Cancelling by policy sets kl to 0 and blanks fiol and polis. That lets BookSlot give the same
  // slot, same code, day and time, to patient 123.
  ASSERT_EQ(CancelBookingByPolicy(db, ByPolicy("1234567890")).answer, "ok");
  const SlotRequest book{.code = "1000", .day = DayDigits(5), .time = "12:30", .patient = "123"};
  EXPECT_EQ(BookSlot(db, status, directory, book).answer, "ok");
  EXPECT_EQ(Column(kByPolicy, "kl"), "123");
}

}  // namespace
}  // namespace vel::testing
