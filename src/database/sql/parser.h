// Parses one statement of the dialect into its tree.
//
//   SELECT item {, item} FROM table [[AS] alias] [WHERE expr] [ORDER BY expr [ASC|DESC] {, ...}]
//     item: * | expr [[AS] name]
//   UPDATE table SET field = expr {, field = expr} [WHERE expr]
//   INSERT INTO table [(field {, field})] VALUES (expr {, expr})
//   DELETE FROM table [WHERE expr]
//
// An optional ';' may end the statement. Every failure is "Syntax error.", except nesting
// deeper than the engine evaluates ("Expression is too complex.").
#pragma once

#include <string_view>

#include "database/sql/ast.h"

namespace vel::db::sql {

Statement Parse(std::string_view statement);

// Parses a lone expression (the whole text); for tests and tools.
ExprPtr ParseExpression(std::string_view text);

}  // namespace vel::db::sql
