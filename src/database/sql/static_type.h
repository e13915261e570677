// What a bound expression yields, as far as its fields' types tell before any row is read.
#pragma once

#include <vector>

#include "database/dbf/table.h"
#include "database/sql/ast.h"

namespace vel::db::sql {

// Whether a bound logical expression can never fail, whatever row it is evaluated on: its
// operands' kinds are known from the fields and match (texts with texts, numbers with
// numbers, ...), and it reads no memo. Such parts of an AND may be tried in any order.
bool CannotFail(const Expr& expr, const std::vector<FieldDescriptor>& fields);

}  // namespace vel::db::sql
