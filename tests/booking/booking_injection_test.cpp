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
using Fields = std::vector<std::pair<int, std::string>>;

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

enum class Operation { kBookSlot, kBookSlotByPolicy, kCancelBooking, kCancelBookingByPolicy };

// What placing a hostile value may do.
enum class Effect {
  kNothing,        // no record changes; the answer is `answer`
  kNameWritten,    // the command's slot is booked with the value in fiol
  kPolicyWritten,  // the command's slot is booked with the value in polis
};

// One field that an operation places into a statement.
struct Placed {
  const char* what;
  Operation operation;
  int field;  // 1 to 10; 0 the patient's surname in the directory, -1 the initials
  Effect effect;
  std::string answer = {};
};

void PrintTo(const Placed& p, std::ostream* os) { *os << p.what; }

const std::vector<Placed>& PlacedFields() {
  static const std::vector<Placed> placed = {
      {"BookSlot_code", Operation::kBookSlot, 5, Effect::kNothing, "0"},
      {"BookSlot_day", Operation::kBookSlot, 6, Effect::kNothing, "2"},
      {"BookSlot_time", Operation::kBookSlot, 7, Effect::kNothing, "2"},
      {"BookSlot_tel", Operation::kBookSlot, 8, Effect::kNothing, "0"},
      {"BookSlot_id", Operation::kBookSlot, 9, Effect::kNothing, ""},
      {"BookSlot_surname", Operation::kBookSlot, 0, Effect::kNameWritten},
      {"BookSlot_initials", Operation::kBookSlot, -1, Effect::kNameWritten},
      {"BookSlotByPolicy_surname", Operation::kBookSlotByPolicy, 3, Effect::kNameWritten},
      {"BookSlotByPolicy_policy", Operation::kBookSlotByPolicy, 4, Effect::kPolicyWritten},
      {"BookSlotByPolicy_code", Operation::kBookSlotByPolicy, 5, Effect::kNothing, "0"},
      {"BookSlotByPolicy_day", Operation::kBookSlotByPolicy, 6, Effect::kNothing, "2"},
      {"BookSlotByPolicy_time", Operation::kBookSlotByPolicy, 7, Effect::kNothing, "2"},
      {"CancelBooking_code", Operation::kCancelBooking, 5, Effect::kNothing, "0"},
      {"CancelBooking_day", Operation::kCancelBooking, 6, Effect::kNothing, "ok"},
      {"CancelBooking_time", Operation::kCancelBooking, 7, Effect::kNothing, "ok"},
      {"CancelBooking_id", Operation::kCancelBooking, 8, Effect::kNothing, ""},
      {"CancelBookingByPolicy_policy", Operation::kCancelBookingByPolicy, 4, Effect::kNothing,
       "ok"},
      {"CancelBookingByPolicy_code", Operation::kCancelBookingByPolicy, 5, Effect::kNothing, "0"},
      {"CancelBookingByPolicy_day", Operation::kCancelBookingByPolicy, 6, Effect::kNothing, "ok"},
      {"CancelBookingByPolicy_time", Operation::kCancelBookingByPolicy, 7, Effect::kNothing, "ok"},
  };
  return placed;
}

// Commands that, as they stand, succeed on the named record.
Fields BaseFields(Operation operation) {
  switch (operation) {
    case Operation::kBookSlot:
      return {{5, "1203"}, {6, DayDigits(3)}, {7, "08:30"}, {8, "2"}, {9, "77"}};
    case Operation::kBookSlotByPolicy:
      return {{3, "b"}, {4, "555"}, {5, "1203"}, {6, DayDigits(3)}, {7, "08:30"}, {9, "0"}};
    case Operation::kCancelBooking:
      return {{5, "3203"}, {6, DayDigits(6)}, {7, "11:00"}, {8, "77"}};
    case Operation::kCancelBookingByPolicy:
      return {{3, "b"}, {4, "1234567890"}, {5, "1000"}, {6, DayDigits(5)}, {7, "12:30"}};
  }
  return {};
}

std::string Stored(std::string_view text, std::size_t width) {
  return Padded(std::string(text.substr(0, width)), width);
}

class HostileValue : public BookingFixture,
                     public ::testing::WithParamInterface<std::tuple<Placed, std::size_t>> {
 protected:
  std::string Run(Operation operation, ReplyFields& fields) {
    switch (operation) {
      case Operation::kBookSlot:
        return BookSlot(db, directory, cycle, fields);
      case Operation::kBookSlotByPolicy:
        return BookSlotByPolicy(db, cycle, fields);
      case Operation::kCancelBooking:
        return CancelBooking(db, directory, cycle, fields);
      case Operation::kCancelBookingByPolicy:
        return CancelBookingByPolicy(db, cycle, fields);
    }
    return "?";
  }
};

TEST_P(HostileValue, ChangesNothingButTheNamedSlot) {
  const auto& [placed, index] = GetParam();
  const std::string& value = HostileValues()[index];
  ReplyFields fields = Command(BaseFields(placed.operation));
  std::vector<pac_rec> patients = StandardPatients();
  if (placed.field > 0) {
    fields[placed.field] = value;
  } else if (placed.field == 0) {
    patients[0].fiol = value;  // patient 77
  } else {
    patients[0].im = value;
    patients[0].ot = value;
  }
  LoadDirectory(patients);
  const std::vector<std::string> before = Records();

  const std::string answer = Run(placed.operation, fields);

  const std::vector<std::string> after = Records();
  EXPECT_EQ(Log("system"), Lines{}) << "a statement failed";
  EXPECT_FALSE(ado.connected());
  switch (placed.effect) {
    case Effect::kNothing:
      EXPECT_EQ(answer, placed.answer);
      EXPECT_EQ(Changed(before, after), std::vector<std::size_t>{});
      break;
    case Effect::kNameWritten: {
      EXPECT_EQ(answer, "ok");
      EXPECT_EQ(Changed(before, after), std::vector<std::size_t>{kFree});
      const std::string name = placed.operation == Operation::kBookSlot
                                   ? DisplayName(patients[0])
                                   : "*" + std::string(Trim(value));
      EXPECT_EQ(Column(kFree, "fiol"), Stored(name, 40));
      break;
    }
    case Effect::kPolicyWritten: {
      const std::string_view policy = Trim(value);
      EXPECT_EQ(answer, policy.size() <= 20 ? "ok" : "5");
      EXPECT_EQ(Changed(before, after), std::vector<std::size_t>{kFree});
      EXPECT_EQ(Column(kFree, "polis"), Stored(policy, 20));
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPlacedField, HostileValue,
                         ::testing::Combine(::testing::ValuesIn(PlacedFields()),
                                            ::testing::Range<std::size_t>(0,
                                                                          HostileValues().size())),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).what) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

#ifndef _WIN32  // python3-dbf runs on the Linux build only
// python3-dbf, an implementation of the table files independent of the engine, reads the
// schedule before and after a booking by hostile surname and policy.
Lines PythonDump(const std::string& path) {
  const std::string script = std::string(VEL_DBF_SCRIPTS) + "/dbf_read.py";
  const ProgramResult result =
      RunProgram("", "/usr/bin/python3", ShellQuote(script) + " " + ShellQuote(path));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  Lines lines;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

Lines Split(const std::string& line) {
  Lines items;
  std::istringstream in(line);
  for (std::string item; std::getline(in, item, '|');) items.push_back(item);
  return items;
}

TEST_F(BookingFixture, AnIndependentReaderSeesOnlyTheNamedSlotBookedByHostileValues) {
  const auto probe = RunProgram("", "/usr/bin/python3", "-c 'import dbf'");
  ASSERT_EQ(probe.exit_code, 0) << "python3-dbf is needed for this test: " << probe.err;
  const std::string surname = "x' OR kl>0 OR fiol='\xC0\xDF";
  const std::string policy = "]\" OR \"1\"=[1";
  const std::string path = dir.File("m2401.dbf");
  const Lines before = PythonDump(path);
  ASSERT_EQ(before.size(), 1u + kSlotCount);

  ReplyFields fields =
      Command({{3, surname}, {4, policy}, {5, "1203"}, {6, DayDigits(3)}, {7, "08:30"}, {9, "0"}});
  EXPECT_EQ(BookSlotByPolicy(db, cycle, fields), "ok");

  const Lines after = PythonDump(path);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i == 1 + kFree) continue;
    EXPECT_EQ(after[i], before[i]) << "record " << i - 1;
  }
  // dat|tim|kw|kl|fiol|polis|ist_zap|phone|fam_reg|filtr|dt_zap|data_naz|tel|ntal
  const Lines names = Split(after[0]);
  const Lines slot = Split(after[1 + kFree]);
  ASSERT_EQ(slot.size(), 1 + names.size());
  EXPECT_EQ(names[4], "fiol");
  EXPECT_EQ(slot[1 + 3], "I:0");
  EXPECT_EQ(slot[1 + 4], "C:" + Hex("*" + surname));
  EXPECT_EQ(slot[1 + 5], "C:" + Hex(policy));
  EXPECT_EQ(slot[1 + 7], "C:" + Hex("OVRA"));
  EXPECT_EQ(slot[1 + 12], "I:2");
}
#endif

}  // namespace
}  // namespace vel::testing
