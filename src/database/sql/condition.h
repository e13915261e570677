// The WHERE clause of a statement, tested on one row after another.
//
// An unknown (null) result counts as "no", so an AND can stop at the first part that is not
// true. When every part of a top-level AND can never fail (see CannotFail), the order of the
// parts changes nothing but speed, and the condition learns it while it scans: every so many
// rows it tries first the parts that turned most rows away for the least work. The free-slot
// select thus tests the day window first, which rejects almost every row of a long schedule.
#pragma once

#include <cstdint>
#include <vector>

#include "database/dbf/table.h"
#include "database/sql/ast.h"
#include "database/sql/evaluator.h"

namespace vel::db::sql {

class Condition {
 public:
  // `where` may be null (every row holds); it must be bound to `fields`.
  Condition(const Expr* where, const std::vector<FieldDescriptor>& fields, RowAccessor& row,
            Scratch& scratch, DateTime now);

  // Whether the current row satisfies the clause. Fails with "SQL: WHERE clause is invalid."
  // when the clause yields something other than a logical value.
  bool Holds();

 private:
  struct Part {
    const Expr* expr = nullptr;
    double cost = 1;   // relative work of one test
    double tried = 0;  // recent tests and rejections (decaying)
    double rejected = 0;
    double score = 0;
  };

  void Reorder();

  const Expr* where_;
  EvalContext context_;
  std::vector<Part> parts_;  // in the order they are tried; empty when not reordering
  std::uint32_t until_reorder_ = 0;
};

}  // namespace vel::db::sql
