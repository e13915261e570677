/*
 * Implements the dialect's arithmetic, comparison, negation and logic on datums. A null operand
 * makes an arithmetic or comparison result null, while AND lets a false operand win over a null
 * one. Numbers keep the most exact kind that holds the result: integers stay integers and currency
 * stays in ten-thousandths. Overflow, division and mixing with a numeric fall back to doubles, and
 * a double result that is not finite fails. Dates and date-times move by days and seconds within
 * the valid range, and OrderCompare gives sorting one order across kinds, nulls first.
 */
#include "database/sql/operators.h"

#include <cmath>
#include <limits>

#include "core/datetime.h"
#include "database/sql/errors.h"
#include "database/sql/numbers.h"
#include "database/sql/text_compare.h"

namespace vel::db::sql {

namespace {

// Currency values are whole counts of ten-thousandths, matching AsDouble's division.
constexpr std::int64_t kCurrencyScale = 10000;

[[noreturn]] void Mismatch() { Fail(kTypeMismatch); }

Datum NumericResult(double value) {
  if (!std::isfinite(value)) Fail(kNumericOverflow);
  return Datum::Numeric(value);
}

// Integer operands in currency units, when that is exact.
bool AsCurrencyUnits(const Datum& d, std::int64_t& units) {
  // An integer is multiplied by the scale, with false on overflow; only integer and currency
  // datums reach this function, since both callers rule out numerics first.
  if (d.kind == ValueKind::kCurrency) {
    units = d.integer;
    return true;
  }
  return !__builtin_mul_overflow(d.integer, kCurrencyScale, &units);
}

Datum DoubleOp(ArithmeticOp op, double x, double y) {
  switch (op) {
    case ArithmeticOp::kAdd:
      return NumericResult(x + y);
    case ArithmeticOp::kSubtract:
      return NumericResult(x - y);
    case ArithmeticOp::kMultiply:
      return NumericResult(x * y);
    case ArithmeticOp::kDivide:
      if (y == 0) Fail(kDivisionByZero);
      return NumericResult(x / y);
    case ArithmeticOp::kModulo: {
      if (y == 0) Fail(kDivisionByZero);
      double r = std::fmod(x, y);
      // fmod keeps the dividend's sign, and moving a nonzero remainder by y gives it the
      // divisor's: for -7 mod 3, fmod gives -1 and the result here is 2.
      if (r != 0 && ((r < 0) != (y < 0))) r += y;  // the sign of the divisor
      return NumericResult(r);
    }
  }
  Mismatch();
}

Datum NumberOp(ArithmeticOp op, const Datum& a, const Datum& b) {
  // A numeric operand makes the whole operation a double.
  if (a.kind == ValueKind::kNumeric || b.kind == ValueKind::kNumeric) {
    return DoubleOp(op, AsDouble(a), AsDouble(b));
  }
  std::int64_t r = 0;
  if (a.kind == ValueKind::kCurrency || b.kind == ValueKind::kCurrency) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    // Currency mixed with integer or currency stays exact only for + and -: 1.5 (15000 units) plus
    // integer 2 (20000 units) gives currency 3.5. Other operators, and overflow, go to doubles.
    if ((op == ArithmeticOp::kAdd || op == ArithmeticOp::kSubtract) && AsCurrencyUnits(a, x) &&
        AsCurrencyUnits(b, y)) {
      const bool overflow = op == ArithmeticOp::kAdd ? __builtin_add_overflow(x, y, &r)
                                                     : __builtin_sub_overflow(x, y, &r);
      if (!overflow) {
        Datum d;
        d.kind = ValueKind::kCurrency;
        d.integer = r;
        return d;
      }
    }
    return DoubleOp(op, AsDouble(a), AsDouble(b));
  }
  const std::int64_t x = a.integer;
  const std::int64_t y = b.integer;
  switch (op) {
    case ArithmeticOp::kAdd:
      // Integer overflow breaks out to the double path below instead of failing.
      if (!__builtin_add_overflow(x, y, &r)) return Datum::Integer(r);
      break;
    case ArithmeticOp::kSubtract:
      if (!__builtin_sub_overflow(x, y, &r)) return Datum::Integer(r);
      break;
    case ArithmeticOp::kMultiply:
      if (!__builtin_mul_overflow(x, y, &r)) return Datum::Integer(r);
      break;
    case ArithmeticOp::kDivide:
      // Integer division always goes through doubles, so 7 / 2 gives 3.5.
      break;
    case ArithmeticOp::kModulo: {
      if (y == 0) Fail(kDivisionByZero);
      // Any x modulo -1 is 0; answering it here keeps x % y from overflowing when x is the
      // smallest int64.
      if (y == -1) return Datum::Integer(0);
      std::int64_t m = x % y;
      if (m != 0 && ((m < 0) != (y < 0))) m += y;
      return Datum::Integer(m);
    }
  }
  return DoubleOp(op, static_cast<double>(x), static_cast<double>(y));
}

// Days given to date arithmetic (whole days; a fraction is dropped).
std::int64_t DayCount(const Datum& d) {
  // Numeric day counts are truncated toward zero, so a date plus 1.9 moves one day; a size of
  // 10^15 or more fails as an invalid date.
  if (d.kind == ValueKind::kInteger) return d.integer;
  const auto whole = WholeOf(AsDouble(d));
  if (!whole) Fail(kInvalidDate);
  return *whole;
}

Datum ShiftDate(std::int64_t days, std::int64_t by) {
  std::int64_t r = 0;
  // Fails when the sum overflows or leaves the valid date range.
  if (__builtin_add_overflow(days, by, &r) || !DateInRange(r)) Fail(kInvalidDate);
  return Datum::FromDate(r);
}

// Date-times move by seconds.
Datum ShiftDateTime(std::int64_t ms, const Datum& seconds, bool subtract) {
  const double by = AsDouble(seconds) * 1000.0;
  // The double product guards llround against values no int64 holds. Integer seconds under 10^15
  // in size are multiplied exactly instead, since their product stays under 10^18; 1.5 seconds
  // move by 1500 ms.
  if (!(std::fabs(by) < 1e18)) Fail(kInvalidDate);
  std::int64_t delta =
      seconds.kind == ValueKind::kInteger && std::llabs(seconds.integer) < 1'000'000'000'000'000
          ? seconds.integer * 1000
          : static_cast<std::int64_t>(std::llround(by));
  if (subtract) delta = -delta;
  std::int64_t r = 0;
  if (__builtin_add_overflow(ms, delta, &r) || !DateTimeInRange(r)) Fail(kInvalidDate);
  return Datum::FromDateTime(r);
}

std::string_view Joined(std::string_view a, std::string_view b, Scratch& scratch) {
  // Fails with kStringTooLong when the joined text would exceed kMaxTextLength.
  if (a.size() + b.size() > kMaxTextLength) Fail(kStringTooLong);
  std::string& text = scratch.NewText();
  text.reserve(a.size() + b.size());
  text.append(a).append(b);
  return text;
}

int Sign(std::int64_t x, std::int64_t y) { return x < y ? -1 : (x > y ? 1 : 0); }
int Sign(double x, double y) { return x < y ? -1 : (x > y ? 1 : 0); }

// Order of two non-null values of comparable kinds; fails on kinds that do not compare.
int CompareValues(const Datum& a, const Datum& b) {
  if (a.is_text() && b.is_text()) return PaddedCompare(a.text, b.text);
  if (a.is_number() && b.is_number()) {
    // Integer with integer, or currency with currency, compares the stored integers. Integer with
    // currency compares in currency units when scaling does not overflow, and every other pair
    // compares as doubles.
    if (a.kind == b.kind && a.kind != ValueKind::kNumeric) return Sign(a.integer, b.integer);
    std::int64_t x = 0;
    std::int64_t y = 0;
    if (a.kind != ValueKind::kNumeric && b.kind != ValueKind::kNumeric && AsCurrencyUnits(a, x) &&
        AsCurrencyUnits(b, y)) {
      return Sign(x, y);
    }
    return Sign(AsDouble(a), AsDouble(b));
  }
  const bool a_dated = a.kind == ValueKind::kDate || a.kind == ValueKind::kDateTime;
  const bool b_dated = b.kind == ValueKind::kDate || b.kind == ValueKind::kDateTime;
  if (a_dated && b_dated) {
    if (a.kind == b.kind) return Sign(a.integer, b.integer);
    // A date compares with a date-time as its midnight.
    const std::int64_t x = a.kind == ValueKind::kDate ? a.integer * kMsPerDay : a.integer;
    const std::int64_t y = b.kind == ValueKind::kDate ? b.integer * kMsPerDay : b.integer;
    return Sign(x, y);
  }
  if (a.kind == ValueKind::kLogical && b.kind == ValueKind::kLogical) {
    return Sign(static_cast<std::int64_t>(a.logical), static_cast<std::int64_t>(b.logical));
  }
  Mismatch();
}

// Kinds that compare with each other share a class.
int KindClass(const Datum& d) {
  // The order of classes in sorting: texts, then numbers, then dates and date-times, then logicals
  // and any other kind.
  if (d.is_text()) return 1;
  if (d.is_number()) return 2;
  if (d.kind == ValueKind::kDate || d.kind == ValueKind::kDateTime) return 3;
  return 4;
}

}  // namespace

Datum Arithmetic(ArithmeticOp op, const Datum& a, const Datum& b, Scratch& scratch) {
  if (a.is_null() || b.is_null()) return Datum::Null();
  if (a.is_number() && b.is_number()) return NumberOp(op, a, b);
  if (op == ArithmeticOp::kAdd) {
    if (a.is_text() && b.is_text()) return Datum::Text(Joined(a.text, b.text, scratch));
    // A date plus a number of days works in either order, and so does a date-time plus seconds.
    if (a.kind == ValueKind::kDate && b.is_number()) return ShiftDate(a.integer, DayCount(b));
    if (a.is_number() && b.kind == ValueKind::kDate) return ShiftDate(b.integer, DayCount(a));
    if (a.kind == ValueKind::kDateTime && b.is_number()) return ShiftDateTime(a.integer, b, false);
    if (a.is_number() && b.kind == ValueKind::kDateTime) return ShiftDateTime(b.integer, a, false);
  } else if (op == ArithmeticOp::kSubtract) {
    if (a.is_text() && b.is_text()) {
      // The left text's trailing blanks move to the end of the result.
      std::size_t n = a.text.size();
      while (n > 0 && a.text[n - 1] == ' ') --n;
      // "ab  " - "cd" gives "abcd  ": the result is as long as both texts together.
      const std::string_view joined = Joined(a.text.substr(0, n), b.text, scratch);
      std::string& text = scratch.NewText();
      text.reserve(a.text.size() + b.text.size());
      text.append(joined).append(a.text.size() - n, ' ');
      return Datum::Text(text);
    }
    if (a.kind == ValueKind::kDate && b.is_number()) {
      const std::int64_t days = DayCount(b);
      // Negating the smallest int64 would overflow, so that day count fails instead.
      if (days == std::numeric_limits<std::int64_t>::min()) Fail(kInvalidDate);
      return ShiftDate(a.integer, -days);
    }
    if (a.kind == ValueKind::kDate && b.kind == ValueKind::kDate) {
      // A date minus a date is an integer count of days, while two date-times differ by a numeric
      // count of seconds with fractions.
      return Datum::Integer(a.integer - b.integer);
    }
    if (a.kind == ValueKind::kDateTime && b.is_number()) return ShiftDateTime(a.integer, b, true);
    if (a.kind == ValueKind::kDateTime && b.kind == ValueKind::kDateTime) {
      return Datum::Numeric(static_cast<double>(a.integer - b.integer) / 1000.0);
    }
  }
  Mismatch();
}

Datum Negate(const Datum& d) {
  switch (d.kind) {
    case ValueKind::kNull:
      return d;
    case ValueKind::kInteger:
      // The smallest int64 has no positive counterpart, so its negation becomes a numeric double,
      // for currency as for integers.
      if (d.integer == std::numeric_limits<std::int64_t>::min()) {
        return Datum::Numeric(-static_cast<double>(d.integer));
      }
      return Datum::Integer(-d.integer);
    case ValueKind::kCurrency:
      if (d.integer == std::numeric_limits<std::int64_t>::min()) {
        return Datum::Numeric(-AsDouble(d));
      }
      {
        Datum r = d;
        r.integer = -d.integer;
        return r;
      }
    case ValueKind::kNumeric:
      return Datum::Numeric(-d.number);
    default:
      Mismatch();
  }
}

Datum Compare(CompareOp op, const Datum& a, const Datum& b) {
  if (a.is_null() || b.is_null()) return Datum::Null();
  if (a.is_text() && b.is_text()) {
    switch (op) {
      case CompareOp::kEqual:
        return Datum::Logical(PaddedEqual(a.text, b.text));
      case CompareOp::kNotEqual:
        return Datum::Logical(!PaddedEqual(a.text, b.text));
      case CompareOp::kExactEqual:
        // == compares texts byte for byte, while = and <> go through PaddedEqual.
        return Datum::Logical(a.text == b.text);
      case CompareOp::kContainedIn:
        // $ asks whether the left text occurs in the right one; an empty left text gives false.
        return Datum::Logical(!a.text.empty() && b.text.find(a.text) != std::string_view::npos);
      default:
        break;
    }
  } else if (op == CompareOp::kContainedIn) {
    Mismatch();
  }
  const int c = CompareValues(a, b);
  switch (op) {
    case CompareOp::kEqual:
    case CompareOp::kExactEqual:
      // For kinds other than text, == behaves as =.
      return Datum::Logical(c == 0);
    case CompareOp::kNotEqual:
      return Datum::Logical(c != 0);
    case CompareOp::kLess:
      return Datum::Logical(c < 0);
    case CompareOp::kLessEqual:
      return Datum::Logical(c <= 0);
    case CompareOp::kGreater:
      return Datum::Logical(c > 0);
    case CompareOp::kGreaterEqual:
      return Datum::Logical(c >= 0);
    case CompareOp::kContainedIn:
      break;
  }
  Mismatch();
}

Datum Not(const Datum& d) {
  // NOT of null stays null.
  if (d.is_null()) return d;
  if (d.kind != ValueKind::kLogical) Mismatch();
  return Datum::Logical(!d.logical);
}

Datum Negated(const Datum& d, bool negated) { return negated ? Not(d) : d; }

int EscapeOf(const Datum& d) {
  // Must be a text of exactly one byte; its value is returned as 0..255, so bytes above 127 never
  // turn negative.
  if (!d.is_text() || d.text.size() != 1) Fail(kInvalidArgument);
  return static_cast<unsigned char>(d.text[0]);
}

// Three-valued AND: a false operand wins even over null, and .T. AND NULL is null. A non-null
// operand that is not logical is a type mismatch, checked before anything else.
Datum And(const Datum& a, const Datum& b) {
  if (!a.is_null() && a.kind != ValueKind::kLogical) Mismatch();
  if (!b.is_null() && b.kind != ValueKind::kLogical) Mismatch();
  if ((a.kind == ValueKind::kLogical && !a.logical) ||
      (b.kind == ValueKind::kLogical && !b.logical)) {
    return Datum::Logical(false);
  }
  if (a.is_null() || b.is_null()) return Datum::Null();
  return Datum::Logical(true);
}

// Null sorts before every value, and two nulls are equal. Values of different classes order by
// class; the others go to CompareValues.
int OrderCompare(const Datum& a, const Datum& b) {
  if (a.is_null() || b.is_null())
    return Sign(static_cast<std::int64_t>(!a.is_null()), static_cast<std::int64_t>(!b.is_null()));
  const int x = KindClass(a);
  const int y = KindClass(b);
  if (x != y) return Sign(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
  return CompareValues(a, b);
}

}  // namespace vel::db::sql
