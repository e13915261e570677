// Binding an expression to a table and evaluating it over one row at a time.
//
// Binding resolves field names (without regard to case, optionally qualified by the table's
// name or alias) and function names (each also by its first four letters or more), checks
// the number of arguments and folds every part that reads no field into a constant, so
// DATE()+15 is worked out once per statement. DATE() and DATETIME() are the statement's
// moment, taken once: every row of one statement sees the same time.
//
// Evaluation follows the dialect: + joins texts and adds days to dates, - subtracts days or
// dates, texts compare padded with blanks and order by the Russian collation, a null operand
// makes a comparison unknown (null), AND and OR use three-valued logic.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/datetime.h"
#include "database/dbf/table.h"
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

struct BindScope {
  std::string_view table;  // the table's name as written in the statement
  std::string_view alias;  // its alias, or empty
  const std::vector<FieldDescriptor>* fields = nullptr;
  DateTime now;
};

// Resolves names and folds constants in place; fails with "SQL: Column 'X' is not found.",
// "Function 'x' is not found." or the function-argument error.
void Bind(Expr& expr, const BindScope& scope);

// The field named `name` in `fields`, ignoring letter case; -1 when there is none.
int FindFieldIndex(const std::vector<FieldDescriptor>& fields, std::string_view name);

Datum Evaluate(const Expr& expr, EvalContext& context);

// Whether a bound logical expression can never fail, whatever row it is evaluated on: its
// operands' kinds are known from the fields and match (texts with texts, numbers with
// numbers, ...), and it reads no memo. Such parts of an AND may be tried in any order.
bool CannotFail(const Expr& expr, const std::vector<FieldDescriptor>& fields);

// Order of two values of one column: nulls first, texts by the collation with padding,
// values of different kinds by their kind. Never fails.
int OrderCompare(const Datum& a, const Datum& b);

}  // namespace vel::db::sql
