// Binding an expression to the table of its statement.
//
// Binding resolves field names (by the desk engine's rule for names, optionally qualified by
// the table's name or alias) and function names (each also by its first four letters or more),
// checks the number of arguments and folds every part that reads no field into a constant, so
// DATE()+15 is worked out once per statement.
#pragma once

#include <string_view>
#include <vector>

#include "core/datetime.h"
#include "database/dbf/table.h"
#include "database/sql/ast.h"

namespace vel::db::sql {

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

}  // namespace vel::db::sql
