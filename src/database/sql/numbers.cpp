/*
 * Converts between the numeric kinds and text. AsDouble and WholeOf turn a datum into a double or
 * into a bounded whole number, and WholeArgument applies both to function arguments. FixedText
 * rounds the shortest decimal form of a double digit by digit, so that StrText can drop decimals
 * until a number fits its width. The bounds of the first and last valid day are computed once, at
 * static initialization, and both range checks use them.
 */
#include "database/sql/numbers.h"

#include <charconv>
#include <cmath>

#include "core/datetime.h"
#include "core/text.h"
#include "database/sql/errors.h"

namespace vel::db::sql {

namespace {

// Keeps every accepted value well inside the 64-bit range, so the cast in WholeOf cannot overflow.
constexpr double kWholeLimit = 1e15;

const std::int64_t kFirstDay = DaysFromCivil({1, 1, 1});
const std::int64_t kLastDay = DaysFromCivil({9999, 12, 31});

// Adds one to the decimal digits of `digits` (no sign, maybe a '.'), carrying leftwards.
void RoundUp(std::string& digits) {
  // Walks back from the last digit, skipping the point: "9.99" becomes "0.00" and then gains a
  // leading 1, giving "10.00".
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '.') continue;
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

double AsDouble(const Datum& d) {
  switch (d.kind) {
    case ValueKind::kInteger:
      return static_cast<double>(d.integer);
    case ValueKind::kCurrency:
      // Currency is held in ten-thousandths, so 15000 is 1.5.
      return static_cast<double>(d.integer) / 10000.0;
    case ValueKind::kNumeric:
      return d.number;
    default:
      return 0;
  }
}

std::optional<std::int64_t> WholeOf(double value) {
  if (!(std::fabs(value) < kWholeLimit)) return std::nullopt;  // NaN fails too
  return static_cast<std::int64_t>(value);
}

std::int64_t WholeArgument(const Datum& d, const char* message) {
  if (d.kind == ValueKind::kInteger) return d.integer;
  if (!d.is_number()) Fail(message);
  const auto whole = WholeOf(AsDouble(d));
  if (!whole) Fail(message);
  return *whole;
}

std::string FixedText(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  char buffer[512];
  // Without a precision, to_chars writes the shortest digits that read back as the same double,
  // and the rounding works on those digits: 2.675 keeps its digit 5 and becomes "2.68" with two
  // decimals.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
  std::string digits(buffer, result.ptr);
  std::size_t point = digits.find('.');
  if (point == std::string::npos) {
    point = digits.size();
    digits += '.';
  }
  const std::size_t have = digits.size() - point - 1;
  if (have > static_cast<std::size_t>(decimals)) {
    const bool up = digits[point + 1 + decimals] >= '5';
    digits.resize(point + 1 + decimals);
    if (up) RoundUp(digits);
  } else {
    digits.append(decimals - have, '0');
  }
  if (digits.back() == '.') digits.pop_back();
  // A result that rounds to zero loses its sign: -0.004 with two decimals gives "0.00".
  bool zero = true;
  for (char c : digits) {
    if (c != '0' && c != '.') zero = false;
  }
  if (value < 0 && !zero) digits.insert(digits.begin(), '-');
  return digits;
}

std::string StrText(const Datum& number, int length, int decimals) {
  if (length <= 0) return std::string();
  if (decimals < 0) decimals = 0;
  std::string text;
  if (number.kind == ValueKind::kInteger) {
    // Exact for every 64-bit integer, which a double is not.
    const std::string whole = ToDecimal(number.integer);
    // Tries the requested decimals first (at most 18) and then fewer: 123 with length 5 and
    // decimals 2 gives "123.0".
    for (int d = decimals > 18 ? 18 : decimals; d >= 0; --d) {
      text = d > 0 ? whole + "." + std::string(d, '0') : whole;
      if (static_cast<int>(text.size()) <= length) break;
    }
  } else {
    const double value = AsDouble(number);
    // An infinity or NaN fills the width with stars.
    if (!std::isfinite(value)) return std::string(length, '*');
    // Fewer decimals when the requested ones do not fit the length.
    for (int d = decimals; d >= 0; --d) {
      text = FixedText(value, d);
      if (static_cast<int>(text.size()) <= length) break;
    }
  }
  if (static_cast<int>(text.size()) > length) return std::string(length, '*');
  return std::string(length - text.size(), ' ') + text;
}

bool DateInRange(std::int64_t days) { return days >= kFirstDay && days <= kLastDay; }

// Runs from the start of the first day up to, but not including, the moment the last day ends.
bool DateTimeInRange(std::int64_t ms) {
  return ms >= kFirstDay * kMsPerDay && ms < (kLastDay + 1) * kMsPerDay;
}

}  // namespace vel::db::sql
