// The text of every kind of value, as the query object, the export and the command line write
// it.
#include "database/value_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace vel::db {
namespace {

TEST(ValueText, EveryKindInTheRegionalFormats) {
  const Date day = Date::FromCivil({2026, 12, 8});
  const struct {
    Value value;
    std::string text;
  } cases[] = {
      {Value::Null(), ""},
      {Value::Character(" a b  "), " a b  "},
      {Value::Numeric(12.5), "12,5"},
      {Value::Numeric(-3.0), "-3"},
      {Value::Integer(-42), "-42"},
      {Value::Integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value::Currency(12345), "1,2345"},
      {Value::Currency(-10000), "-1"},
      {Value::Currency(std::numeric_limits<std::int64_t>::min()), "-922337203685477,5808"},
      {Value::FromDate(day), "08.12.2026"},
      {Value::FromDateTime(DateTime::FromParts({2026, 12, 8}, {})), "08.12.2026"},
      {Value::FromDateTime(DateTime::FromParts({2026, 12, 8}, {0, 0, 1, 0})), "08.12.2026 0:00:01"},
      {Value::FromDateTime(DateTime::FromParts({2026, 1, 2}, {21, 5, 7, 42})),
       "02.01.2026 21:05:07"},
      {Value::Logical(true), "True"},
      {Value::Logical(false), "False"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValueText(c.value), c.text);
    std::string assigned = "old text";
    AssignValueText(c.value, assigned);
    EXPECT_EQ(assigned, c.text);
  }
}

// One writer over a run of values: the date it keeps must follow every change of date.
TEST(ValueText, AWriterAppendsEachValueWithTheRightDate) {
  const Date a = Date::FromCivil({2026, 12, 8});
  const Date b = Date::FromCivil({2026, 12, 9});
  ValueTextWriter writer;
  std::string out;
  for (const Value& value : {Value::FromDate(a), Value::FromDate(a), Value::FromDate(b),
                             Value::FromDateTime(DateTime::FromParts({2026, 12, 8}, {8, 30, 0, 0})),
                             Value::Null(), Value::Integer(7), Value::FromDate(b)}) {
    writer.Append(out, value);
    out += '|';
  }
  EXPECT_EQ(out, "08.12.2026|08.12.2026|09.12.2026|08.12.2026 8:30:00||7|09.12.2026|");
}

}  // namespace
}  // namespace vel::db
