// The slot key and the reading of a booked slot's moment.
#include "booking/slot_key.h"

#include <gtest/gtest.h>

#include <optional>

namespace vel {
namespace {

// The key joins the date digits, the time and the code right-aligned in five characters. An empty
// code gives five blanks. Longer codes are kept whole, so "123456" makes a key one character
// longer.
TEST(SlotKey, CodePaddedOnTheLeftToFiveCharacters) {
  const struct {
    const char* kw;
    const char* key;
  } cases[] = {
      {"1203", "2026120808:30 1203"},    {"7", "2026120808:30    7"},
      {"", "2026120808:30     "},        {"12345", "2026120808:3012345"},
      {"123456", "2026120808:30123456"}, {"-5", "2026120808:30   -5"},
  };
  for (const auto& c : cases) EXPECT_EQ(SlotKey(c.kw, "20261208", "08:30"), c.key) << c.kw;
}

// The key is put in single quotes. When the key itself contains a single quote, double quotes are
// used instead.
TEST(SlotKey, TheConditionQuotesTheKey) {
  EXPECT_EQ(SlotKeyWhere("2026120808:30 1203"),
            " WHERE DTOC(dat,1)+tim+str(kw,5)='2026120808:30 1203'");
  EXPECT_EQ(SlotKeyWhere("x' OR 1=1"), " WHERE DTOC(dat,1)+tim+str(kw,5)=\"x' OR 1=1\"");
}

// A valid text is a day, month and four-digit year joined by dots, one blank, then hours:minutes
// with optional seconds. A single-digit day or hour is accepted. Any other separator, a two-digit
// year, an out-of-range hour or minute, an impossible date, a missing part, or extra or doubled
// blanks gives nullopt.
TEST(SlotMoment, ReadsDayMonthYearHoursMinutes) {
  const DateTime moment = DateTime::FromParts({2026, 12, 8}, {8, 30, 0, 0});
  const struct {
    const char* text;
    std::optional<DateTime> moment;
  } cases[] = {
      {"08.12.2026 08:30", moment},
      {"8.12.2026 8:30", moment},
      {"08.12.2026 08:30:00", moment},
      {"08.12.2026 08:30:15", DateTime::FromParts({2026, 12, 8}, {8, 30, 15, 0})},
      {"31.12.2026 23:59", DateTime::FromParts({2026, 12, 31}, {23, 59, 0, 0})},
      {"08.12.2026 ", std::nullopt},  // no time
      {"08.12.2026", std::nullopt},
      {" 08:30", std::nullopt},  // no date
      {"", std::nullopt},
      {"08.12.2026 08.30", std::nullopt},
      {"08.12.2026 24:00", std::nullopt},
      {"08.12.2026 08:60", std::nullopt},
      {"30.02.2026 08:30", std::nullopt},
      {"08.12.26 08:30", std::nullopt},
      {"08.12.2026 08:30 ", std::nullopt},
      {"08.12.2026 08:30:1x", std::nullopt},
      {"08.12.2026  08:30", std::nullopt},
      {"08-12-2026 08:30", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSlotMoment(c.text), c.moment) << c.text;
}

}  // namespace
}  // namespace vel
