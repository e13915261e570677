/*
 * Decides at bind time whether an expression is certain to yield a logical value without failing.
 * TypeOf computes a StaticType bottom-up from constants, field descriptors, a fixed set of
 * functions and the logical and comparison operators. Anything it cannot vouch for, including
 * arithmetic and negation, becomes kUnsafe, and an unsafe operand makes its parent unsafe too.
 * kNull is accepted wherever a specific type is wanted. CannotFail passes only expressions whose
 * type is kLogical.
 */
#include "database/sql/static_type.h"

#include "database/sql/functions.h"

namespace vel::db::sql {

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
  // This covers a kind value outside the listed enumerators.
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

// Null passes as any wanted type.
bool Is(StaticType t, StaticType wanted) { return t == wanted || t == StaticType::kNull; }
bool IsDated(StaticType t) {
  return t == StaticType::kDate || t == StaticType::kDateTime || t == StaticType::kNull;
}

// Dates and date-times compare with each other, and null compares with anything that is not
// unsafe. For example, Comparable(kDate, kDateTime) is true, but Comparable(kText, kNumber) is
// false.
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
      // A field index out of range falls to kUnsafe.
      if (e.index < 0 || static_cast<std::size_t>(e.index) >= fields.size()) break;
      return TypeOfField(fields[static_cast<std::size_t>(e.index)]);
    case ExprKind::kCall:
      // For a call, e.index holds the function's identifier.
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
          // DTOS and DTOC need a dated argument and, when a second argument is given, a numeric
          // one.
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
        // "$" is safe only between two texts, or nulls.
        if (Is(operand(0), StaticType::kText) && Is(operand(1), StaticType::kText)) {
          return StaticType::kLogical;
        }
        break;
      }
      return Comparable(operand(0), operand(1)) ? StaticType::kLogical : StaticType::kUnsafe;
    case ExprKind::kLike:
      // LIKE is safe only when e.like is set and the subject is text. The pattern operand is not
      // typed here.
      return e.like && Is(operand(0), StaticType::kText) ? StaticType::kLogical
                                                         : StaticType::kUnsafe;
    case ExprKind::kIsNull:
      return operand(0) != StaticType::kUnsafe ? StaticType::kLogical : StaticType::kUnsafe;
    case ExprKind::kNot:
    case ExprKind::kAnd:
    case ExprKind::kOr:
      // NOT, AND and OR are safe only when every operand is logical or null.
      return all([](StaticType t) { return Is(t, StaticType::kLogical); }) ? StaticType::kLogical
                                                                           : StaticType::kUnsafe;
    case ExprKind::kBetween:
    case ExprKind::kIn: {
      const StaticType first = operand(0);
      // Every operand is checked against the first, including the first itself, so an unsafe
      // subject makes the whole test unsafe.
      return all([&](StaticType t) { return Comparable(first, t); }) ? StaticType::kLogical
                                                                     : StaticType::kUnsafe;
    }
    default:
      break;
  }
  return StaticType::kUnsafe;
}

}  // namespace

// Only a proven logical type counts. kNull, or a safe non-logical type, still returns false.
bool CannotFail(const Expr& expr, const std::vector<FieldDescriptor>& fields) {
  return TypeOf(expr, fields) == StaticType::kLogical;
}

}  // namespace vel::db::sql
