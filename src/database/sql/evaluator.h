// Evaluating a bound expression (see binder.h) over one row at a time.
//
// DATE() and DATETIME() are the statement's moment, taken once: every row of one statement
// sees the same time. The operators follow operators.h; AND stops at the first false operand
// and OR at the first true one, each with three-valued logic; IIF evaluates only the branch it
// takes.
#pragma once

#include <cstddef>

#include "core/datetime.h"
#include "database/sql/ast.h"
#include "database/sql/datum.h"

namespace vel::db::sql {

// The fields of the row under evaluation.
class RowAccessor {
 public:
  virtual ~RowAccessor() = default;
  // The value of field `index` (a position in the bound field list). Texts stay valid until
  // `scratch` is reset or the row changes.
  virtual Datum Field(std::size_t index, Scratch& scratch) = 0;
};

struct EvalContext {
  RowAccessor* row = nullptr;  // null while constants are folded
  Scratch* scratch = nullptr;
  DateTime now;  // DATE() and DATETIME()
};

Datum Evaluate(const Expr& expr, EvalContext& context);

}  // namespace vel::db::sql
