#include "database/sql/evaluator.h"

#include <array>
#include <cmath>
#include <limits>

#include "core/cp1251.h"
#include "database/sql/errors.h"
#include "database/sql/functions.h"
#include "database/sql/lexer.h"
#include "database/sql/numbers.h"
#include "database/sql/text_compare.h"

namespace vel::db::sql {

namespace {

constexpr std::int64_t kCurrencyScale = 10000;

[[noreturn]] void Mismatch() { Fail(kTypeMismatch); }

Datum NumericResult(double value) {
  if (!std::isfinite(value)) Fail(kNumericOverflow);
  return Datum::Numeric(value);
}

// Integer operands in currency units, when that is exact.
bool AsCurrencyUnits(const Datum& d, std::int64_t& units) {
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
      if (r != 0 && ((r < 0) != (y < 0))) r += y;  // the sign of the divisor
      return NumericResult(r);
    }
  }
  Mismatch();
}

Datum NumberOp(ArithmeticOp op, const Datum& a, const Datum& b) {
  if (a.kind == ValueKind::kNumeric || b.kind == ValueKind::kNumeric) {
    return DoubleOp(op, AsDouble(a), AsDouble(b));
  }
  std::int64_t r = 0;
  if (a.kind == ValueKind::kCurrency || b.kind == ValueKind::kCurrency) {
    std::int64_t x = 0;
    std::int64_t y = 0;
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
      if (!__builtin_add_overflow(x, y, &r)) return Datum::Integer(r);
      break;
    case ArithmeticOp::kSubtract:
      if (!__builtin_sub_overflow(x, y, &r)) return Datum::Integer(r);
      break;
    case ArithmeticOp::kMultiply:
      if (!__builtin_mul_overflow(x, y, &r)) return Datum::Integer(r);
      break;
    case ArithmeticOp::kDivide:
      break;
    case ArithmeticOp::kModulo: {
      if (y == 0) Fail(kDivisionByZero);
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
  if (d.kind == ValueKind::kInteger) return d.integer;
  const auto whole = WholeOf(AsDouble(d));
  if (!whole) Fail(kInvalidDate);
  return *whole;
}

Datum ShiftDate(std::int64_t days, std::int64_t by) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(days, by, &r) || !DateInRange(r)) Fail(kInvalidDate);
  return Datum::FromDate(r);
}

// Date-times move by seconds.
Datum ShiftDateTime(std::int64_t ms, const Datum& seconds, bool subtract) {
  const double by = AsDouble(seconds) * 1000.0;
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

// Every operator but the joining of two texts, which EvaluateArithmetic does in place.
Datum Arithmetic(ArithmeticOp op, const Datum& a, const Datum& b) {
  if (a.is_null() || b.is_null()) return Datum::Null();
  if (a.is_number() && b.is_number()) return NumberOp(op, a, b);
  if (op == ArithmeticOp::kAdd) {
    if (a.kind == ValueKind::kDate && b.is_number()) return ShiftDate(a.integer, DayCount(b));
    if (a.is_number() && b.kind == ValueKind::kDate) return ShiftDate(b.integer, DayCount(a));
    if (a.kind == ValueKind::kDateTime && b.is_number()) return ShiftDateTime(a.integer, b, false);
    if (a.is_number() && b.kind == ValueKind::kDateTime) return ShiftDateTime(b.integer, a, false);
  } else if (op == ArithmeticOp::kSubtract) {
    if (a.kind == ValueKind::kDate && b.is_number()) {
      const std::int64_t days = DayCount(b);
      if (days == std::numeric_limits<std::int64_t>::min()) Fail(kInvalidDate);
      return ShiftDate(a.integer, -days);
    }
    if (a.kind == ValueKind::kDate && b.kind == ValueKind::kDate) {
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

int Sign(std::int64_t x, std::int64_t y) { return x < y ? -1 : (x > y ? 1 : 0); }
int Sign(double x, double y) { return x < y ? -1 : (x > y ? 1 : 0); }

// Order of two non-null values of comparable kinds; fails on kinds that do not compare.
int CompareValues(const Datum& a, const Datum& b) {
  if (a.is_text() && b.is_text()) return PaddedCompare(a.text, b.text);
  if (a.is_number() && b.is_number()) {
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

Datum Compare(CompareOp op, const Datum& a, const Datum& b) {
  if (a.is_null() || b.is_null()) return Datum::Null();
  if (a.is_text() && b.is_text()) {
    switch (op) {
      case CompareOp::kEqual:
        return Datum::Logical(PaddedEqual(a.text, b.text));
      case CompareOp::kNotEqual:
        return Datum::Logical(!PaddedEqual(a.text, b.text));
      case CompareOp::kExactEqual:
        return Datum::Logical(a.text == b.text);
      case CompareOp::kContainedIn:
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
  if (d.is_null()) return d;
  if (d.kind != ValueKind::kLogical) Mismatch();
  return Datum::Logical(!d.logical);
}

Datum Negated(const Datum& d, bool negated) { return negated ? Not(d) : d; }

int EscapeOf(const Datum& d) {
  if (!d.is_text() || d.text.size() != 1) Fail(kInvalidArgument);
  return static_cast<unsigned char>(d.text[0]);
}

[[gnu::noinline]] Datum EvaluateLike(const Expr& e, EvalContext& c) {
  const Datum value = Evaluate(*e.operands[0], c);
  if (e.like) {
    if (value.is_null()) return value;
    if (!value.is_text()) Mismatch();
    return Negated(Datum::Logical(e.like->Matches(value.text)), e.negated);
  }
  const Datum pattern = Evaluate(*e.operands[1], c);
  const int escape = e.operands.size() > 2 ? EscapeOf(Evaluate(*e.operands[2], c)) : -1;
  if (value.is_null() || pattern.is_null()) return Datum::Null();
  if (!value.is_text() || !pattern.is_text()) Mismatch();
  return Negated(Datum::Logical(Like(value.text, pattern.text, escape)), e.negated);
}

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

[[gnu::noinline]] Datum EvaluateCall(const Expr& e, EvalContext& c) {
  const Function id = static_cast<Function>(e.index);
  if (id == Function::kIif) {
    const Datum condition = Evaluate(*e.operands[0], c);
    if (!condition.is_null() && condition.kind != ValueKind::kLogical) Fail(kInvalidArgument);
    return Evaluate(*e.operands[condition.is_true() ? 1 : 2], c);
  }
  if (e.operands.size() == 1) {  // the common case, without setting up six arguments
    const Datum argument = Evaluate(*e.operands[0], c);
    return CallFunction(id, std::span<const Datum>(&argument, 1), c);
  }
  std::array<Datum, 6> arguments;
  const std::size_t count = e.operands.size() < arguments.size() ? e.operands.size() : 6;
  for (std::size_t i = 0; i < count; ++i) arguments[i] = Evaluate(*e.operands[i], c);
  return CallFunction(id, std::span<const Datum>(arguments.data(), count), c);
}

// Kinds that compare with each other share a class.
int KindClass(const Datum& d) {
  if (d.is_text()) return 1;
  if (d.is_number()) return 2;
  if (d.kind == ValueKind::kDate || d.kind == ValueKind::kDateTime) return 3;
  return 4;
}

std::string UpperAscii(std::string_view name) {
  std::string upper(name);
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  }
  return upper;
}

}  // namespace

int FindFieldIndex(const std::vector<FieldDescriptor>& fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (NameIs(fields[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

void Bind(Expr& e, const BindScope& scope) {
  for (auto& operand : e.operands) Bind(*operand, scope);
  switch (e.kind) {
    case ExprKind::kField: {
      const bool qualified_ok = e.qualifier.empty() || NameIs(e.qualifier, scope.table) ||
                                (!scope.alias.empty() && NameIs(e.qualifier, scope.alias));
      e.index = qualified_ok ? FindFieldIndex(*scope.fields, e.name) : -1;
      if (e.index < 0) {
        Fail(ColumnNotFound(UpperAscii(e.qualifier.empty() ? e.name : e.qualifier + "." + e.name)));
      }
      return;
    }
    case ExprKind::kCall: {
      const FunctionInfo* info = FindFunction(e.name);
      if (info == nullptr) Fail(FunctionNotFound(UpperAscii(e.name)));
      const auto count = static_cast<int>(e.operands.size());
      if (count < info->min_arguments || count > info->max_arguments) Fail(kInvalidArgument);
      e.index = static_cast<int>(info->id);
      break;
    }
    case ExprKind::kConstant:
      return;
    default:
      break;
  }
  bool constant = true;
  for (const auto& operand : e.operands) {
    if (operand->kind != ExprKind::kConstant) constant = false;
  }
  if (e.kind == ExprKind::kLike && e.operands[1]->kind == ExprKind::kConstant &&
      e.operands[1]->constant.kind == ValueKind::kCharacter &&
      (e.operands.size() < 3 || e.operands[2]->kind == ExprKind::kConstant)) {
    try {
      int escape = -1;
      if (e.operands.size() > 2) escape = EscapeOf(ViewOf(e.operands[2]->constant));
      e.like = std::make_shared<LikePattern>(e.operands[1]->constant.text, escape);
    } catch (const Error&) {
      // Left to fail when a row is evaluated, as it would without the shortcut.
    }
  }
  if (!constant) return;
  // A part that reads no field: work it out now. One that fails is left as it is and fails
  // when (and if) a row evaluates it.
  Scratch scratch;
  EvalContext context{nullptr, &scratch, scope.now};
  try {
    const Value folded = ValueOf(Evaluate(e, context));
    e.operands.clear();
    e.ops.clear();
    e.like.reset();
    e.kind = ExprKind::kConstant;
    e.constant = folded;
  } catch (const Error&) {
  }
}

namespace {

// The larger cases live outside Evaluate, which keeps its frame small for the common ones.

// Adds `b` to the text of a chain in place: + appends; - moves the chain's trailing blanks
// to the end, behind `b`.
void ExtendChain(ArithmeticOp op, std::string& chain, std::string_view b) {
  if (chain.size() + b.size() > kMaxTextLength) Fail(kStringTooLong);
  if (op == ArithmeticOp::kAdd) {
    chain.append(b);
    return;
  }
  std::size_t n = chain.size();
  while (n > 0 && chain[n - 1] == ' ') --n;
  const std::size_t blanks = chain.size() - n;
  chain.resize(n);
  chain.append(b).append(blanks, ' ');
}

[[gnu::noinline]] Datum EvaluateArithmetic(const Expr& e, EvalContext& c) {
  Datum result = Evaluate(*e.operands[0], c);
  // Texts joined along a chain grow one scratch text in place. A new text for every step
  // would keep each partial result until the row is done: memory quadratic in the length of
  // the chain (20,000 terms of a short field took gigabytes).
  std::string* chain = nullptr;  // when set, result's text is this one
  for (std::size_t i = 0; i < e.ops.size(); ++i) {
    const Datum next = Evaluate(*e.operands[i + 1], c);
    const ArithmeticOp op = e.ops[i];
    if (result.is_text() && next.is_text() &&
        (op == ArithmeticOp::kAdd || op == ArithmeticOp::kSubtract)) {
      if (chain == nullptr) {
        chain = &c.scratch->NewText();
        chain->assign(result.text);
      }
      ExtendChain(op, *chain, next.text);
      result = Datum::Text(*chain);
      continue;
    }
    result = Arithmetic(op, result, next);
    chain = nullptr;
  }
  return result;
}

[[gnu::noinline]] Datum EvaluateBetween(const Expr& e, EvalContext& c) {
  const Datum value = Evaluate(*e.operands[0], c);
  const Datum low = Compare(CompareOp::kGreaterEqual, value, Evaluate(*e.operands[1], c));
  const Datum high = Compare(CompareOp::kLessEqual, value, Evaluate(*e.operands[2], c));
  return Negated(And(low, high), e.negated);
}

[[gnu::noinline]] Datum EvaluateIn(const Expr& e, EvalContext& c) {
  const Datum value = Evaluate(*e.operands[0], c);
  bool unknown = value.is_null();
  for (std::size_t i = 1; i < e.operands.size() && !value.is_null(); ++i) {
    const Datum equal = Compare(CompareOp::kEqual, value, Evaluate(*e.operands[i], c));
    if (equal.is_true()) return Negated(equal, e.negated);
    if (equal.is_null()) unknown = true;
  }
  return Negated(unknown ? Datum::Null() : Datum::Logical(false), e.negated);
}

// AND stops at the first false operand, OR at the first true one.
Datum EvaluateConnective(const Expr& e, EvalContext& c, bool deciding) {
  bool unknown = false;
  for (const auto& operand : e.operands) {
    const Datum d = Evaluate(*operand, c);
    if (d.is_null()) {
      unknown = true;
    } else if (d.kind != ValueKind::kLogical) {
      Mismatch();
    } else if (d.logical == deciding) {
      return d;
    }
  }
  return unknown ? Datum::Null() : Datum::Logical(!deciding);
}

}  // namespace

Datum Evaluate(const Expr& e, EvalContext& c) {
  switch (e.kind) {
    case ExprKind::kConstant:
      return ViewOf(e.constant);
    case ExprKind::kField:
      return c.row->Field(static_cast<std::size_t>(e.index), *c.scratch);
    case ExprKind::kCall:
      return EvaluateCall(e, c);
    case ExprKind::kNegate:
      return Negate(Evaluate(*e.operands[0], c));
    case ExprKind::kNot:
      return Not(Evaluate(*e.operands[0], c));
    case ExprKind::kArithmetic:
      return EvaluateArithmetic(e, c);
    case ExprKind::kCompare:
      return Compare(e.compare, Evaluate(*e.operands[0], c), Evaluate(*e.operands[1], c));
    case ExprKind::kLike:
      return EvaluateLike(e, c);
    case ExprKind::kBetween:
      return EvaluateBetween(e, c);
    case ExprKind::kIn:
      return EvaluateIn(e, c);
    case ExprKind::kIsNull:
      return Datum::Logical(Evaluate(*e.operands[0], c).is_null() != e.negated);
    case ExprKind::kAnd:
      return EvaluateConnective(e, c, false);
    case ExprKind::kOr:
      return EvaluateConnective(e, c, true);
  }
  Mismatch();
}

namespace {

// What an expression yields, as far as binding can tell; kUnsafe when it may fail.
enum class StaticType { kText, kNumber, kDate, kDateTime, kLogical, kNull, kUnsafe };

StaticType TypeOfKind(ValueKind kind) {
  switch (kind) {
    case ValueKind::kNull:
      return StaticType::kNull;
    case ValueKind::kCharacter:
      return StaticType::kText;
    case ValueKind::kNumeric:
    case ValueKind::kInteger:
    case ValueKind::kCurrency:
      return StaticType::kNumber;
    case ValueKind::kDate:
      return StaticType::kDate;
    case ValueKind::kDateTime:
      return StaticType::kDateTime;
    case ValueKind::kLogical:
      return StaticType::kLogical;
  }
  return StaticType::kUnsafe;
}

StaticType TypeOfField(const FieldDescriptor& f) {
  switch (f.type) {
    case FieldType::kCharacter:
    case FieldType::kVarchar:
    case FieldType::kVarbinary:
      return StaticType::kText;
    case FieldType::kNumeric:
    case FieldType::kFloat:
    case FieldType::kInteger:
    case FieldType::kDouble:
    case FieldType::kCurrency:
      return StaticType::kNumber;
    case FieldType::kDate:
      return StaticType::kDate;
    case FieldType::kDateTime:
      return StaticType::kDateTime;
    case FieldType::kLogical:
      return StaticType::kLogical;
    default:
      return StaticType::kUnsafe;  // memo values are read from the memo file, which can fail
  }
}

bool Is(StaticType t, StaticType wanted) { return t == wanted || t == StaticType::kNull; }
bool IsDated(StaticType t) {
  return t == StaticType::kDate || t == StaticType::kDateTime || t == StaticType::kNull;
}

bool Comparable(StaticType a, StaticType b) {
  if (a == StaticType::kUnsafe || b == StaticType::kUnsafe) return false;
  if (a == StaticType::kNull || b == StaticType::kNull) return true;
  if (IsDated(a) && IsDated(b)) return true;
  return a == b;
}

StaticType TypeOf(const Expr& e, const std::vector<FieldDescriptor>& fields) {
  const auto operand = [&](std::size_t i) { return TypeOf(*e.operands[i], fields); };
  const auto all = [&](auto&& ok) {
    for (std::size_t i = 0; i < e.operands.size(); ++i) {
      if (!ok(operand(i))) return false;
    }
    return true;
  };
  switch (e.kind) {
    case ExprKind::kConstant:
      return TypeOfKind(e.constant.kind);
    case ExprKind::kField:
      if (e.index < 0 || static_cast<std::size_t>(e.index) >= fields.size()) break;
      return TypeOfField(fields[static_cast<std::size_t>(e.index)]);
    case ExprKind::kCall:
      switch (static_cast<Function>(e.index)) {
        case Function::kTrim:
        case Function::kRtrim:
        case Function::kLtrim:
        case Function::kAlltrim:
        case Function::kUpper:
        case Function::kLower:
          return Is(operand(0), StaticType::kText) ? StaticType::kText : StaticType::kUnsafe;
        case Function::kDtos:
        case Function::kDtoc:
          if (!IsDated(operand(0))) break;
          if (e.operands.size() == 2 && !Is(operand(1), StaticType::kNumber)) break;
          return StaticType::kText;
        case Function::kYear:
        case Function::kMonth:
        case Function::kDay:
          return IsDated(operand(0)) ? StaticType::kNumber : StaticType::kUnsafe;
        case Function::kLen:
          return Is(operand(0), StaticType::kText) ? StaticType::kNumber : StaticType::kUnsafe;
        case Function::kEmpty:
        case Function::kIsNull:
          return operand(0) != StaticType::kUnsafe ? StaticType::kLogical : StaticType::kUnsafe;
        default:
          break;
      }
      break;
    case ExprKind::kCompare:
      if (e.compare == CompareOp::kContainedIn) {
        if (Is(operand(0), StaticType::kText) && Is(operand(1), StaticType::kText)) {
          return StaticType::kLogical;
        }
        break;
      }
      return Comparable(operand(0), operand(1)) ? StaticType::kLogical : StaticType::kUnsafe;
    case ExprKind::kLike:
      return e.like && Is(operand(0), StaticType::kText) ? StaticType::kLogical
                                                         : StaticType::kUnsafe;
    case ExprKind::kIsNull:
      return operand(0) != StaticType::kUnsafe ? StaticType::kLogical : StaticType::kUnsafe;
    case ExprKind::kNot:
    case ExprKind::kAnd:
    case ExprKind::kOr:
      return all([](StaticType t) { return Is(t, StaticType::kLogical); }) ? StaticType::kLogical
                                                                           : StaticType::kUnsafe;
    case ExprKind::kBetween:
    case ExprKind::kIn: {
      const StaticType first = operand(0);
      return all([&](StaticType t) { return Comparable(first, t); }) ? StaticType::kLogical
                                                                     : StaticType::kUnsafe;
    }
    default:
      break;
  }
  return StaticType::kUnsafe;
}

}  // namespace

bool CannotFail(const Expr& expr, const std::vector<FieldDescriptor>& fields) {
  return TypeOf(expr, fields) == StaticType::kLogical;
}

int OrderCompare(const Datum& a, const Datum& b) {
  if (a.is_null() || b.is_null())
    return Sign(static_cast<std::int64_t>(!a.is_null()), static_cast<std::int64_t>(!b.is_null()));
  const int x = KindClass(a);
  const int y = KindClass(b);
  if (x != y) return Sign(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
  return CompareValues(a, b);
}

}  // namespace vel::db::sql
