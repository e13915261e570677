// The text forms inside records: numbers written into N fields, and lenient reading of what
// other programs leave in N, D, T and L fields.
#include "database/dbf/field_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/error.h"
#include "database/dbf/value_text.h"

namespace vel::db::dbf {
namespace {

using testing::Show;

struct NumberCase {
  Value value;
  int width;
  int decimals;
  // The expected text is padded to exactly width characters.
  const char* text;  // nullptr: does not fit
};

TEST(FormatNumberTest, RoundsHalfAwayFromZeroAndRightAligns) {
  // Currency is held in ten-thousandths: −123456 is −12.3456, which rounds to −12.35, and 5 is
  // 0.0005. 99.995 rounds up to 100.00, six characters, so it cannot fit in width 5; −99.99 needs
  // six characters for the same reason.
  const NumberCase cases[] = {
      {Value::Numeric(12.5), 8, 2, "   12.50"},
      {Value::Numeric(2.675), 6, 2, "  2.68"},  // the decimal the user wrote, not the binary
      {Value::Numeric(-2.675), 6, 2, " -2.68"},
      {Value::Numeric(0.5), 3, 0, "  1"},
      {Value::Numeric(-0.5), 3, 0, " -1"},
      {Value::Numeric(-0.001), 5, 2, " 0.00"},  // no negative zero
      {Value::Numeric(-0.0), 3, 0, "  0"},
      {Value::Numeric(99.995), 6, 2, "100.00"},
      {Value::Numeric(99.995), 5, 2, nullptr},
      {Value::Numeric(-99.99), 6, 2, "-99.99"},
      {Value::Numeric(-99.99), 5, 2, nullptr},
      {Value::Numeric(1e15), 16, 0, "1000000000000000"},
      {Value::Numeric(1e300), 20, 0, nullptr},
      {Value::Numeric(NAN), 10, 0, nullptr},
      {Value::Numeric(INFINITY), 10, 0, nullptr},
      {Value::Integer(-9223372036854775807LL - 1), 20, 0, "-9223372036854775808"},
      {Value::Integer(42), 6, 2, " 42.00"},
      {Value::Currency(-123456), 8, 2, "  -12.35"},
      {Value::Currency(5), 6, 4, "0.0005"},
  };
  for (const auto& c : cases) {
    std::string out;
    const bool fits = FormatNumber(c.value, c.width, c.decimals, out);
    if (c.text == nullptr) {
      // out is printed even when the value does not fit, to show what was left in it.
      EXPECT_FALSE(fits) << Show(c.value) << " -> " << out;
    } else {
      EXPECT_TRUE(fits) << Show(c.value);
      EXPECT_EQ(out, c.text) << Show(c.value);
    }
  }
}

// One field of each kind read from raw bytes, as other programs may have left them.
class DecodeTest : public ::testing::Test {
 protected:
  // Builds a record with the field at offset 1 and every other byte a space. Input shorter than
  // length is space-padded, and longer input is cut to length.
  std::string Read(FieldType type, std::uint8_t length, std::string_view bytes) {
    Layout layout;
    layout.record_length = static_cast<std::uint16_t>(1 + length);
    FieldDescriptor field;
    field.type = type;
    field.offset = 1;
    field.length = length;
    std::vector<std::byte> record(layout.record_length, std::byte{' '});
    std::memcpy(record.data() + 1, bytes.data(), std::min<std::size_t>(bytes.size(), length));
    return Show(DecodeValue(layout, field, record.data()));
  }
};

// Leading blanks and NULs are skipped, an optional sign is accepted, and reading stops at the
// first character that cannot continue a number, so "12abc" gives 12. Text with no digits, such as
// "--1" or ".", gives 0, never an error.
TEST_F(DecodeTest, NumbersReadLikeVal) {
  const std::pair<std::string_view, const char*> cases[] = {
      {"      ", "N:0"},     {"  12.5", "N:12.5"},
      {" -12.5", "N:-12.5"}, {"  +7  ", "N:7"},
      {"******", "N:0"},     {"12abc ", "N:12"},
      {"1.5E+3", "N:1500"},  {"  --1 ", "N:0"},
      {"    . ", "N:0"},     {std::string_view("\0\0  42", 6), "N:42"},  // leading NULs as blanks
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(Read(FieldType::kNumeric, 6, text), shown) << '"' << text << '"';
  }
}

// A date must be eight digits forming a real calendar day. 2023 has no February 29, so "20230229"
// reads as null like a blank field.
TEST_F(DecodeTest, BlankOrInvalidDatesAreEmpty) {
  EXPECT_EQ(Read(FieldType::kDate, 8, "20240229"), "D:2024-02-29");
  EXPECT_EQ(Read(FieldType::kDate, 8, "        "), "null");
  EXPECT_EQ(Read(FieldType::kDate, 8, "00000000"), "null");
  EXPECT_EQ(Read(FieldType::kDate, 8, "20230229"), "null");
  EXPECT_EQ(Read(FieldType::kDate, 8, "2024 1 2"), "null");
  EXPECT_EQ(Read(FieldType::kDateTime, 8, std::string(8, '\0')), "null");
  // Julian day 2440588 is 1970-01-01; then milliseconds since midnight.
  EXPECT_EQ(Read(FieldType::kDateTime, 8, std::string("\x8C\x3D\x25\x00\x2A\x00\x00\x00", 8)),
            "T:1970-01-01 00:00:00.042");
}

// The pointer is right-aligned decimal digits. All blanks or all NULs mean block 0, and the
// largest value accepted is 4294967295. One more, an inner space, a letter or a minus sign throws
// Error.
TEST(MemoPointerTest, TextPointersAreRightAlignedDigits) {
  FieldDescriptor field;
  field.name = "m";
  field.type = FieldType::kMemo;
  field.offset = 1;
  field.length = 10;
  // Prepends one byte so the ten pointer characters sit at the field's offset of 1.
  const auto block = [&](std::string_view text) {
    std::string record = " " + std::string(text);
    return DecodeMemoBlock(field, reinterpret_cast<const std::byte*>(record.data()), "t.dbf");
  };
  EXPECT_EQ(block("        12"), 12u);
  EXPECT_EQ(block("          "), 0u);
  EXPECT_EQ(block(std::string(10, '\0')), 0u);
  EXPECT_EQ(block("0000000007"), 7u);
  EXPECT_EQ(block("4294967295"), 4294967295u);
  for (std::string_view bad : {"4294967296", "      1x2 ", "     1  2 ", "       -1 "}) {
    EXPECT_THROW(block(bad), Error) << bad;
  }
}

// Only T and Y, in either case, read as true. Any other byte, blank included, reads as false.
TEST_F(DecodeTest, LogicalsAreTrueOnlyForTAndY) {
  for (const char* t : {"T", "t", "Y", "y"}) EXPECT_EQ(Read(FieldType::kLogical, 1, t), "L:T");
  for (const char* f : {"F", "n", "?", " "}) EXPECT_EQ(Read(FieldType::kLogical, 1, f), "L:F");
}

}  // namespace
}  // namespace vel::db::dbf
