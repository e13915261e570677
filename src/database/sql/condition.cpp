/*
 * Tests a WHERE clause on one row at a time. When the clause is a top-level AND whose operands all
 * pass CannotFail, each operand becomes a Part with a fixed cost, and every kReorderEvery calls to
 * Holds the parts are re-sorted by rejections per test per unit of cost. In every other case the
 * clause is evaluated whole, in its written order.
 */
#include "database/sql/condition.h"

#include <algorithm>

#include "database/sql/errors.h"
#include "database/sql/static_type.h"

namespace vel::db::sql {

namespace {

// Rows between two reorderings.
constexpr std::uint32_t kReorderEvery = 1024;

// Calls and LIKE count three and every other node one, summed over the tree: a = 1 (compare,
// field, constant) costs 3.
double CostOf(const Expr& e) {
  double cost = e.kind == ExprKind::kCall || e.kind == ExprKind::kLike ? 3 : 1;
  for (const auto& operand : e.operands) cost += CostOf(*operand);
  return cost;
}

}  // namespace

Condition::Condition(const Expr* where, const std::vector<FieldDescriptor>& fields,
                     RowAccessor& row, Scratch& scratch, DateTime now)
    : where_(where), context_{&row, &scratch, now} {
  if (where == nullptr || where->kind != ExprKind::kAnd) return;
  for (const auto& operand : where->operands) {
    // Reordering could change whether a row fails, or which row fails, so one operand that might
    // fail leaves parts_ empty.
    if (!CannotFail(*operand, fields)) return;
  }
  for (const auto& operand : where->operands) {
    Part part;
    part.expr = operand.get();
    part.cost = CostOf(*operand);
    parts_.push_back(part);
  }
  until_reorder_ = kReorderEvery;
}

bool Condition::Holds() {
  if (where_ == nullptr) return true;
  if (parts_.empty()) {
    const Datum d = Evaluate(*where_, context_);
    if (d.kind == ValueKind::kLogical) return d.logical;
    if (d.is_null()) return false;
    Fail(kWhereInvalid);
  }
  // Scores start at zero and the sort is stable, so the written order holds for the first 1023
  // rows.
  if (--until_reorder_ == 0) Reorder();
  for (Part& part : parts_) {
    part.tried += 1;
    if (!Evaluate(*part.expr, context_).is_true()) {
      part.rejected += 1;
      return false;
    }
  }
  return true;
}

void Condition::Reorder() {
  until_reorder_ = kReorderEvery;
  for (Part& part : parts_) {
    // A part not tried lately keeps its score.
    if (part.tried > 0) part.score = part.rejected / part.tried / part.cost;
    // Halving makes older counts fade: a part that rejected 900 of 1000 recent tests at cost 3
    // scores 0.3, then carries 450 of 500 forward.
    part.tried /= 2;
    part.rejected /= 2;
  }
  std::stable_sort(parts_.begin(), parts_.end(),
                   [](const Part& a, const Part& b) { return a.score > b.score; });
}

}  // namespace vel::db::sql
