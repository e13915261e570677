/*
 * These tests check the core helpers directly with literal inputs. The helpers cover day-number
 * arithmetic for calendar dates and moments, the regional text forms of timestamps and numbers,
 * trimming and strict integer parsing. They also cover case mapping, case-insensitive equality,
 * collation and UTF-8 conversion for the Windows-1251 code page. The _cp1251 literal turns source
 * text into code-page bytes, so the expected values stay readable.
 */
#include <gtest/gtest.h>

#include "core/ascii_case.h"
#include "core/cp1251.h"
#include "core/cp1251_literal.h"
#include "core/datetime.h"
#include "core/identity.h"
#include "core/regional.h"
#include "core/text.h"

namespace vel {
namespace {

TEST(DateTime, CivilRoundTripAcrossCenturiesAndLeapDays) {
  for (const CivilDate date :
       {CivilDate{1899, 12, 30}, CivilDate{1970, 1, 1}, CivilDate{2000, 2, 29},
        CivilDate{2026, 12, 8}, CivilDate{2100, 3, 1}, CivilDate{1, 1, 1}}) {
    EXPECT_EQ(CivilFromDays(DaysFromCivil(date)), date);
  }
  // Day 0 is 1970-01-01, and earlier dates count negative.
  EXPECT_EQ(DaysFromCivil({1970, 1, 1}), 0);
  EXPECT_EQ(DaysFromCivil({1969, 12, 31}), -1);
  // 2000 is divisible by 400 and so is a leap year: 28 February to 1 March spans two days.
  EXPECT_EQ(DaysFromCivil({2000, 3, 1}) - DaysFromCivil({2000, 2, 28}), 2);
}

TEST(DateTime, PartsOfAMomentBeforeTheEpoch) {
  const DateTime moment = DateTime::FromParts({1899, 12, 30}, {23, 59, 58, 999});
  EXPECT_EQ(moment.Civil(), (CivilDate{1899, 12, 30}));
  EXPECT_EQ(moment.TimeOfDay(), (CivilTime{23, 59, 58, 999}));
  // The zero moment is midnight of 1899-12-30.
  EXPECT_EQ(DateTime::Zero(), DateTime::FromParts({1899, 12, 30}, {}));
}

TEST(DateTime, ValidDates) {
  EXPECT_TRUE(IsValidCivilDate({2024, 2, 29}));
  EXPECT_FALSE(IsValidCivilDate({2023, 2, 29}));
  // 1900 is divisible by 100 but not by 400, so it has no 29 February.
  EXPECT_FALSE(IsValidCivilDate({1900, 2, 29}));
  EXPECT_FALSE(IsValidCivilDate({2026, 13, 1}));
  EXPECT_FALSE(IsValidCivilDate({2026, 4, 31}));
}

// The timestamp pads the day, month, minutes and seconds to two digits but leaves the hour
// unpadded, and it drops the milliseconds: the 42 does not appear.
TEST(Regional, TimestampHasNoLeadingZeroInTheHour) {
  EXPECT_EQ(TimestampText(DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42})),
            "08.12.2026 21:05:07");
  EXPECT_EQ(TimestampText(DateTime::FromParts({2026, 1, 2}, {9, 0, 3, 0})), "02.01.2026 9:00:03");
  EXPECT_EQ(LongTimeText(DateTime::FromParts({2026, 1, 2}, {0, 0, 0, 0})), "0:00:00");
}

// The decimal separator is a comma and trailing zeros are dropped. Negative zero prints as "0". A
// twelve-digit value keeps every integer digit.
TEST(Regional, NumbersUseTheCommaAndNoTrailingZeros) {
  EXPECT_EQ(NumberText(12.5), "12,5");
  EXPECT_EQ(NumberText(12.0), "12");
  EXPECT_EQ(NumberText(-0.25), "-0,25");
  EXPECT_EQ(NumberText(0.1), "0,1");
  EXPECT_EQ(NumberText(-0.0), "0");
  EXPECT_EQ(NumberText(123456789012.75), "123456789012,75");
}

TEST(Text, TrimRemovesControlCharactersAndBlanks) {
  // Trim drops control characters as well as blanks at both ends, so the \x01 before the final
  // blank goes too. Inner blanks stay.
  EXPECT_EQ(Trim(" \t\r\nab c\x01 "), "ab c");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(TrimRight("  a  "), "  a");
  EXPECT_EQ(TrimLeft("  a  "), "a  ");
  // Bytes above 127 are letters of the code page, never trimmed.
  EXPECT_EQ(Trim("\xC0 "), "\xC0");
}

TEST(Text, WholeNumbers) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  // Parsing is strict: an optional sign, then decimal digits only, with leading zeros allowed. A
  // blank, hex prefix, decimal point, exponent, doubled sign or value outside int32 gives nullopt.
  // The minimum is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
  const Case cases[] = {
      {"0", 0},
      {"123", 123},
      {"0123", 123},
      {"-7", -7},
      {"+7", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", {}},
      {"", {}},
      {"-", {}},
      {"+", {}},
      {" 1", {}},
      {"1 ", {}},
      {"12a", {}},
      {"0x10", {}},
      {"1.0", {}},
      {"1e3", {}},
      {"--1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInt32(c.text), c.value) << "'" << c.text << "'";
  EXPECT_EQ(ParseInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ParseInt64("9223372036854775808"), std::nullopt);
}

// Letters map both ways in Latin and Cyrillic, including Ё and the Ukrainian letters; digits and
// signs are left unchanged.
TEST(Cp1251, CaseMappingCoversLatinAndCyrillic) {
  EXPECT_EQ(cp1251::Lower("ABC xyz"), "abc xyz");
  EXPECT_EQ(cp1251::Lower("ИВАНОВ Ёж"_cp1251), "иванов ёж"_cp1251);
  EXPECT_EQ(cp1251::Upper("петров ёлка"_cp1251), "ПЕТРОВ ЁЛКА"_cp1251);
  EXPECT_EQ(cp1251::Upper("ґєії"_cp1251), "ҐЄІЇ"_cp1251);
  EXPECT_EQ(cp1251::Lower("123-+№"_cp1251), "123-+№"_cp1251);
  EXPECT_TRUE(cp1251::IsLetter("я"_cp1251[0]));
  EXPECT_FALSE(cp1251::IsLetter('7'));
}

// EqualsNoCase folds Cyrillic case as well, while AsciiEqualsNoCase folds only A-Z. Ё never equals
// Е, and a trailing blank makes two texts differ. Each pair is checked in both orders.
TEST(LetterCase, NamesFoldCyrillicWhileProtocolWordsFoldOnlyLatin) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool cp1251_equal;
    bool ascii_equal;
  };
  const Case cases[] = {
      {"Fiol", "FIOL", true, true},
      {"ФАМ"_cp1251, "фам"_cp1251, true, false},
      {"Ёж"_cp1251, "ёЖ"_cp1251, true, false},
      {"ЁЖ"_cp1251, "ЕЖ"_cp1251, false, false},
      {"ґ"_cp1251, "Ґ"_cp1251, true, false},
      {"kw", "kw ", false, false},
      {"", "", true, true},
      {"@[", "`{", false, false},  // the bytes next to A-Z and a-z are no letters
      // Latin A and Cyrillic А look alike and are different letters.
      {"A", "А"_cp1251, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp1251::EqualsNoCase(c.a, c.b), c.cp1251_equal) << c.a << " / " << c.b;
    EXPECT_EQ(cp1251::EqualsNoCase(c.b, c.a), c.cp1251_equal) << c.b << " / " << c.a;
    EXPECT_EQ(AsciiEqualsNoCase(c.a, c.b), c.ascii_equal) << c.a << " / " << c.b;
  }
  // Only Latin letters are lowered; the Cyrillic letter keeps its case.
  EXPECT_EQ(AsciiLowered("Transfer-Encoding: CHUNKED Ж"_cp1251),
            "transfer-encoding: chunked Ж"_cp1251);
}

// Ё sorts between Е and Ж, digits before Latin, and Latin before Cyrillic. A prefix sorts before
// the longer text. Letter weights ignore case, so "иванов" precedes "ИВАНОВА" on length alone.
TEST(Cp1251, RussianCollation) {
  const auto less = [](std::string_view a, std::string_view b) {
    return cp1251::Compare(a, b) < 0;
  };
  EXPECT_TRUE(less("Е"_cp1251, "Ё"_cp1251));
  EXPECT_TRUE(less("Ё"_cp1251, "Ж"_cp1251));
  EXPECT_TRUE(less("ёж"_cp1251, "Жук"_cp1251));
  EXPECT_TRUE(less("Z", "А"_cp1251));
  EXPECT_TRUE(less("9", "A"));
  EXPECT_TRUE(less("абв"_cp1251, "абвг"_cp1251));
  EXPECT_TRUE(less("Яблоко"_cp1251, "юла"_cp1251) == false);
  // Case decides only between otherwise equal texts, and always the same way.
  EXPECT_EQ(cp1251::Weight("А"_cp1251[0]), cp1251::Weight("а"_cp1251[0]));
  EXPECT_NE(cp1251::Compare("Иванов"_cp1251, "иванов"_cp1251), 0);
  EXPECT_EQ(cp1251::Compare("Иванов"_cp1251, "иванов"_cp1251),
            -cp1251::Compare("иванов"_cp1251, "Иванов"_cp1251));
  EXPECT_TRUE(less("иванов"_cp1251, "ИВАНОВА"_cp1251));
}

TEST(Cp1251, LiteralAndUtf8Conversions) {
  EXPECT_EQ("Не обнаружено"_cp1251, "\xCD\xE5 \xEE\xE1\xED\xE0\xF0\xF3\xE6\xE5\xED\xEE");
  EXPECT_EQ(cp1251::ToUtf8("Ёж №5"_cp1251), "Ёж №5");
  EXPECT_EQ(cp1251::FromUtf8("Ёж №5"), "Ёж №5"_cp1251);
  // A character outside the code page becomes '?'.
  EXPECT_EQ(cp1251::FromUtf8("日"), "?");
  // ToUtf8 turns the byte 0x98 into a fixed three-byte replacement sequence rather than dropping
  // it.
  EXPECT_EQ(cp1251::ToUtf8("\x98"), "\xEF\xBF\xBD");
  EXPECT_EQ(kDisplayName, "VelServer2 - Запись через интернет"_cp1251);
}

}  // namespace
}  // namespace vel
