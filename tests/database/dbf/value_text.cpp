/*
 * Renders a database value as a short tagged string for test comparisons and failure messages.
 * Dates and datetimes share one day-count formatter; other kinds print their raw field.
 */
#include "database/dbf/value_text.h"

#include <cstdio>

namespace vel::db::testing {

namespace {

// Converts a day count to its civil date and prints it as zero-padded year, month and day.
std::string DateText(std::int64_t days) {
  const CivilDate c = CivilFromDays(days);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buffer;
}

}  // namespace

std::string Show(const Value& value) {
  switch (value.kind) {
    case ValueKind::kNull:
      return "null";
    case ValueKind::kCharacter:
      return "C:'" + value.text + "'";
    case ValueKind::kNumeric: {
      char buffer[64];
      // Seventeen significant digits are enough to tell apart any two doubles, so values such as
      // one third show in full.
      std::snprintf(buffer, sizeof buffer, "N:%.17g", value.number);
      return buffer;
    }
    case ValueKind::kInteger:
      return "I:" + std::to_string(value.integer);
    case ValueKind::kCurrency:
      // The raw stored integer is printed, without scaling.
      return "Y:" + std::to_string(value.integer);
    case ValueKind::kDate:
      return "D:" + DateText(value.integer);
    case ValueKind::kDateTime: {
      const DateTime t = value.date_time();
      const CivilTime tod = t.TimeOfDay();
      char buffer[32];
      // A leading space separates the time from the date, and milliseconds always take three
      // digits.
      std::snprintf(buffer, sizeof buffer, " %02d:%02d:%02d.%03d", tod.hour, tod.minute, tod.second,
                    tod.millisecond);
      return "T:" + DateText(t.DatePart().days) + buffer;
    }
    case ValueKind::kLogical:
      return value.logical ? "L:T" : "L:F";
  }
  // Reached only by a kind value outside the listed enumerators.
  return "?";
}

}  // namespace vel::db::testing
