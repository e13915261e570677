// Hostile values in every field that the bookings and cancellations place into a statement:
// each one books, cancels or changes nothing but what the command names, and every statement
// that is built stays a valid statement.
#include <gtest/gtest.h>

#include <sstream>

#include "booking/book_slot.h"
#include "booking/book_slot_by_policy.h"
#include "booking/cancel_booking.h"
#include "booking_fixture.h"
#include "core/text.h"
#include "support/run_program.h"

namespace vel::testing {
namespace {

using Lines = std::vector<std::string>;

// Each value is built once and the test cases refer to it by index. The entry with an embedded NUL
// is built with an explicit length of 11, because a plain literal would end the string at the NUL.
// The list covers each quote and bracket character alone, conditions that try to close the text
// early, numbers with trailing conditions, and the pattern characters % and *.
const std::vector<std::string>& HostileValues() {
  static const std::vector<std::string> values = {
      "'",
      "\"",
      "[",
      "]",
      "x' OR kl>0 OR fiol='",
      "x\" OR kl>0 OR fiol=\"",
      "x] OR kl>0 OR fiol=[",
      "'\"[]",
      "a'+\"b\"+[c]",
      std::string("a\0b' OR 1=1", 11),
      "\xC0\xDF\xFF' OR '\xE0'='\xE0",
      "1 OR 1=1",
      "0) OR (1=1",
      "12:30' OR tim<>'",
      "%",
      "*",
  };
  return values;
}

// Selects the command that Run calls and the request that BaseRequest builds.
enum class Operation { kBookSlot, kBookSlotByPolicy, kCancelBooking, kCancelBookingByPolicy };

// What placing a hostile value may do.
enum class Effect {
  // The answer must equal Placed::answer and every record must stay byte for byte as it was.
  kNothing,        // no record changes; the answer is `answer`
  kNameWritten,    // the command's slot is booked with the value in fiol
  kPolicyWritten,  // the command's slot is booked with the value in polis
};

// One value that an operation places into a statement.
struct Placed {
  // Names the case in PrintTo and in the generated test name.
  const char* what;
  Operation operation;
  // A pointer to the request member that receives the value. When it is null, the value goes into
  // patient 77's directory entry: into fiol, or into im and ot when initials is set.
  std::string SlotRequest::*field;  // nullptr: a text of patient 77's directory entry
  Effect effect;
  // Checked only for kNothing. The other effects expect "ok", or the policy-length answer.
  std::string answer = {};
  bool initials = false;  // the directory entry's initials rather than its surname
};

// Lets gtest print the parameter by its case name rather than by its bytes.
void PrintTo(const Placed& p, std::ostream* os) { *os << p.what; }

// Each entry is paired with every hostile value. A hostile code gives "0" and a hostile patient id
// an empty answer. A hostile day or time gives "2" for bookings but "ok" for cancellations.
const std::vector<Placed>& PlacedFields() {
  static const std::vector<Placed> placed = {
      {"BookSlot_code", Operation::kBookSlot, &SlotRequest::code, Effect::kNothing, "0"},
      {"BookSlot_day", Operation::kBookSlot, &SlotRequest::day, Effect::kNothing, "2"},
      {"BookSlot_time", Operation::kBookSlot, &SlotRequest::time, Effect::kNothing, "2"},
      {"BookSlot_tel", Operation::kBookSlot, &SlotRequest::tel, Effect::kNothing, "0"},
      {"BookSlot_id", Operation::kBookSlot, &SlotRequest::patient, Effect::kNothing, ""},
      {"BookSlot_surname", Operation::kBookSlot, nullptr, Effect::kNameWritten},
      {"BookSlot_initials", Operation::kBookSlot, nullptr, Effect::kNameWritten, "", true},
      {"BookSlotByPolicy_surname", Operation::kBookSlotByPolicy, &SlotRequest::surname,
       Effect::kNameWritten},
      {"BookSlotByPolicy_policy", Operation::kBookSlotByPolicy, &SlotRequest::policy,
       Effect::kPolicyWritten},
      {"BookSlotByPolicy_code", Operation::kBookSlotByPolicy, &SlotRequest::code, Effect::kNothing,
       "0"},
      {"BookSlotByPolicy_day", Operation::kBookSlotByPolicy, &SlotRequest::day, Effect::kNothing,
       "2"},
      {"BookSlotByPolicy_time", Operation::kBookSlotByPolicy, &SlotRequest::time, Effect::kNothing,
       "2"},
      {"CancelBooking_code", Operation::kCancelBooking, &SlotRequest::code, Effect::kNothing, "0"},
      {"CancelBooking_day", Operation::kCancelBooking, &SlotRequest::day, Effect::kNothing, "ok"},
      {"CancelBooking_time", Operation::kCancelBooking, &SlotRequest::time, Effect::kNothing, "ok"},
      {"CancelBooking_id", Operation::kCancelBooking, &SlotRequest::patient, Effect::kNothing, ""},
      {"CancelBookingByPolicy_policy", Operation::kCancelBookingByPolicy, &SlotRequest::policy,
       Effect::kNothing, "ok"},
      {"CancelBookingByPolicy_code", Operation::kCancelBookingByPolicy, &SlotRequest::code,
       Effect::kNothing, "0"},
      {"CancelBookingByPolicy_day", Operation::kCancelBookingByPolicy, &SlotRequest::day,
       Effect::kNothing, "ok"},
      {"CancelBookingByPolicy_time", Operation::kCancelBookingByPolicy, &SlotRequest::time,
       Effect::kNothing, "ok"},
  };
  return placed;
}

// Requests that, as they stand, succeed on the named record.
SlotRequest BaseRequest(Operation operation) {
  // Both bookings target the kFree row (1203, day 3, 08:30). CancelBooking targets kHeldBy77
  // (3203, day 6, 11:00). CancelBookingByPolicy targets kByPolicy, with its stored policy
  // 1234567890.
  switch (operation) {
    case Operation::kBookSlot:
      return {.code = "1203", .day = DayDigits(3), .time = "08:30", .tel = "2", .patient = "77"};
    case Operation::kBookSlotByPolicy:
      return {.surname = "b",
              .policy = "555",
              .code = "1203",
              .day = DayDigits(3),
              .time = "08:30",
              .patient = "0"};
    case Operation::kCancelBooking:
      return {.code = "3203", .day = DayDigits(6), .time = "11:00", .patient = "77"};
    case Operation::kCancelBookingByPolicy:
      return {.surname = "b",
              .policy = "1234567890",
              .code = "1000",
              .day = DayDigits(5),
              .time = "12:30"};
  }
  // Reached only by a value outside the four enumerators.
  return {};
}

// Gives the text a fixed-width character column holds: cut to width, then padded with blanks. For
// example, Stored("ab", 4) gives "ab  ".
std::string Stored(std::string_view text, std::size_t width) {
  return Padded(std::string(text.substr(0, width)), width);
}

class HostileValue : public BookingFixture,
                     public ::testing::WithParamInterface<std::tuple<Placed, std::size_t>> {
 protected:
  // The two by-policy commands take no directory. Only the answer is kept; the records are
  // compared separately.
  std::string Run(Operation operation, const SlotRequest& request) {
    switch (operation) {
      case Operation::kBookSlot:
        return BookSlot(db, status, directory, request).answer;
      case Operation::kBookSlotByPolicy:
        return BookSlotByPolicy(db, status, request).answer;
      case Operation::kCancelBooking:
        return CancelBooking(db, directory, request).answer;
      case Operation::kCancelBookingByPolicy:
        return CancelBookingByPolicy(db, request).answer;
    }
    return "?";
  }
};

TEST_P(HostileValue, ChangesNothingButTheNamedSlot) {
  // Each parameter pairs one placed field with an index into HostileValues.
  const auto& [placed, index] = GetParam();
  const std::string& value = HostileValues()[index];
  SlotRequest request = BaseRequest(placed.operation);
  // A fresh copy, so that a hostile name reaches only this case's directory through LoadDirectory.
  std::vector<pac_rec> patients = StandardPatients();
  if (placed.field != nullptr) {
    request.*placed.field = value;
  } else if (!placed.initials) {
    patients[0].fiol = value;  // patient 77
  } else {
    patients[0].im = value;
    patients[0].ot = value;
  }
  LoadDirectory(patients);
  // Taken after the directory reload, so only the command itself can account for a difference.
  const std::vector<std::string> before = Records();

  const std::string answer = Run(placed.operation, request);

  const std::vector<std::string> after = Records();
  EXPECT_EQ(Log("system"), Lines{}) << "a statement failed";
  // The command must leave the connection closed whatever value it was given.
  EXPECT_FALSE(ado.connected());
  switch (placed.effect) {
    case Effect::kNothing:
      EXPECT_EQ(answer, placed.answer);
      EXPECT_EQ(Changed(before, after), std::vector<std::size_t>{});
      break;
    case Effect::kNameWritten: {
      EXPECT_EQ(answer, "ok");
      EXPECT_EQ(Changed(before, after), std::vector<std::size_t>{kFree});
      // BookSlot writes the name formed from the directory entry. BookSlotByPolicy writes "*" and
      // the trimmed surname, the same form as the kByPolicy row.
      const std::string name = placed.operation == Operation::kBookSlot
                                   ? DisplayName(patients[0])
                                   : "*" + std::string(Trim(value));
      // fiol is 40 wide, so a longer name is compared as its first 40 bytes.
      EXPECT_EQ(Column(kFree, "fiol"), Stored(name, 40));
      break;
    }
    case Effect::kPolicyWritten: {
      // The record is written either way. The answer turns on the trimmed length: 20 bytes gives
      // "ok", 21 gives "5" with only the first 20 stored.
      const std::string_view policy = Trim(value);
      EXPECT_EQ(answer, policy.size() <= 20 ? "ok" : "5");
      EXPECT_EQ(Changed(before, after), std::vector<std::size_t>{kFree});
      EXPECT_EQ(Column(kFree, "polis"), Stored(policy, 20));
      break;
    }
  }
}

// Crosses the 20 placed fields with the 16 values, which gives 320 cases.
INSTANTIATE_TEST_SUITE_P(EveryPlacedField, HostileValue,
                         ::testing::Combine(::testing::ValuesIn(PlacedFields()),
                                            ::testing::Range<std::size_t>(0,
                                                                          HostileValues().size())),
                         [](const auto& info) {
                           // Uses the value's index rather than its text, because test names may
                           // hold only letters, digits and underscores. For example,
                           // BookSlot_code_4.
                           return std::string(std::get<0>(info.param).what) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

#ifndef _WIN32  // python3-dbf runs on the Linux build only
// python3-dbf, an implementation of the table files independent of the engine, reads the
// schedule before and after a booking by hostile surname and policy.
Lines PythonDump(const std::string& path) {
  // VEL_DBF_SCRIPTS must be defined by the build as the directory holding the reader script.
  const std::string script = std::string(VEL_DBF_SCRIPTS) + "/dbf_read.py";
  const ProgramResult result =
      RunProgram("", "/usr/bin/python3", ShellQuote(script) + " " + ShellQuote(path));
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  Lines lines;
  std::istringstream in(result.out);
  // The first line holds the field names; each following line is one record, in file order.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Two uppercase hex digits per byte, high half first: "*" (0x2A) gives "2A". Comparing bytes this
// way shows any change to a quote or high byte exactly.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// std::getline drops a trailing empty item, so a line ending in '|' gives no extra field.
Lines Split(const std::string& line) {
  Lines items;
  std::istringstream in(line);
  for (std::string item; std::getline(in, item, '|');) items.push_back(item);
  return items;
}

TEST_F(BookingFixture, AnIndependentReaderSeesOnlyTheNamedSlotBookedByHostileValues) {
  // Fails at once with a clear message when the dbf module is missing, rather than failing later
  // in PythonDump.
  const auto probe = RunProgram("", "/usr/bin/python3", "-c 'import dbf'");
  ASSERT_EQ(probe.exit_code, 0) << "python3-dbf is needed for this test: " << probe.err;
  const std::string surname = "x' OR kl>0 OR fiol='\xC0\xDF";
  const std::string policy = "]\" OR \"1\"=[1";
  const std::string path = dir.File("m2401.dbf");
  const Lines before = PythonDump(path);
  // The header line plus one line per schedule row.
  ASSERT_EQ(before.size(), 1u + kSlotCount);

  const SlotRequest request{.surname = surname,
                            .policy = policy,
                            .code = "1203",
                            .day = DayDigits(3),
                            .time = "08:30",
                            .patient = "0"};
  EXPECT_EQ(BookSlotByPolicy(db, status, request).answer, "ok");

  const Lines after = PythonDump(path);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i == 1 + kFree) continue;
    EXPECT_EQ(after[i], before[i]) << "record " << i - 1;
  }
  // dat|tim|kw|kl|fiol|polis|ist_zap|phone|fam_reg|filtr|dt_zap|data_naz|tel|ntal
  const Lines names = Split(after[0]);
  const Lines slot = Split(after[1 + kFree]);
  // Each record line has one more item than the header, so field k sits at slot[1 + k].
  ASSERT_EQ(slot.size(), 1 + names.size());
  EXPECT_EQ(names[4], "fiol");
  // kl stays 0 because the request names patient 0. Phone "OVRA" and tel 2 are absent from the
  // free row before booking, so they show the booking's own write landed in this row.
  EXPECT_EQ(slot[1 + 3], "I:0");
  EXPECT_EQ(slot[1 + 4], "C:" + Hex("*" + surname));
  EXPECT_EQ(slot[1 + 5], "C:" + Hex(policy));
  EXPECT_EQ(slot[1 + 7], "C:" + Hex("OVRA"));
  EXPECT_EQ(slot[1 + 12], "I:2");
}
#endif

}  // namespace
}  // namespace vel::testing
