/*
 * Bind walks an expression tree bottom-up, binding operands first. It resolves field names to
 * positions in the scope's field list and function names to their numbers. It then folds any node
 * whose operands are all constant into a kConstant node by evaluating it once. Since children are
 * folded before their parent, a constant part of a larger expression is already a single constant
 * when the parent checks its operands. A LIKE with a constant text pattern also gets its pattern
 * compiled once.
 */
#include "database/sql/binder.h"

#include "core/cp1251.h"
#include "database/sql/errors.h"
#include "database/sql/evaluator.h"
#include "database/sql/functions.h"
#include "database/sql/lexer.h"
#include "database/sql/operators.h"
#include "database/sql/text_compare.h"

namespace vel::db::sql {

// Returns the first field whose name matches, or -1 when none does.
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
      // A qualifier must name the table or its alias. Any other qualifier makes the field unknown,
      // reported in upper case, such as "P.NAME".
      const bool qualified_ok = e.qualifier.empty() || NameIs(e.qualifier, scope.table) ||
                                (!scope.alias.empty() && NameIs(e.qualifier, scope.alias));
      e.index = qualified_ok ? FindFieldIndex(*scope.fields, e.name) : -1;
      if (e.index < 0) {
        Fail(ColumnNotFound(
            cp1251::Upper(e.qualifier.empty() ? e.name : e.qualifier + "." + e.name)));
      }
      // A field reads the row, so it is never folded.
      return;
    }
    case ExprKind::kCall: {
      const FunctionInfo* info = FindFunction(e.name);
      if (info == nullptr) Fail(FunctionNotFound(cp1251::Upper(e.name)));
      const auto count = static_cast<int>(e.operands.size());
      // A wrong argument count fails now, at bind time, not per row.
      if (count < info->min_arguments || count > info->max_arguments) Fail(kInvalidArgument);
      e.index = static_cast<int>(info->id);
      break;
    }
    case ExprKind::kConstant:
      return;
    default:
      break;
  }
  // A call with no operands counts as constant and is evaluated once here with the scope's time.
  bool constant = true;
  for (const auto& operand : e.operands) {
    if (operand->kind != ExprKind::kConstant) constant = false;
  }
  // The pattern is compiled only when its text and any escape are constant. A compile error leaves
  // like empty.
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
    // The operands are cleared before the kind changes, so a folded node holds no children.
    e.operands.clear();
    e.ops.clear();
    e.like.reset();
    e.kind = ExprKind::kConstant;
    e.constant = folded;
  } catch (const Error&) {
  }
}

}  // namespace vel::db::sql
