#include "database/sql/evaluator.h"

#include <array>
#include <string>
#include <string_view>

#include "database/sql/errors.h"
#include "database/sql/functions.h"
#include "database/sql/operators.h"
#include "database/sql/text_compare.h"

namespace vel::db::sql {

namespace {

[[noreturn]] void Mismatch() { Fail(kTypeMismatch); }

// The larger cases live outside Evaluate, which keeps its frame small for the common ones.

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

// Adds `b` to the text of a chain in place, as Arithmetic joins two texts: + appends; - moves
// the chain's trailing blanks to the end, behind `b`.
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
    result = Arithmetic(op, result, next, *c.scratch);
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

}  // namespace vel::db::sql
