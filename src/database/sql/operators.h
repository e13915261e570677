// The dialect's operators on single values: arithmetic, negation, comparison, NOT and AND,
// and the order of values in ORDER BY.
//
// + joins texts and adds days to dates (seconds to date-times), - subtracts days or dates and
// moves the left text's trailing blanks to the end, integers stay exact while they fit and
// currency keeps its four decimals; texts compare padded with blanks and order by the Russian
// collation; a null operand makes arithmetic and comparisons null; AND uses three-valued logic.
// Operands of kinds that do not go together fail with "Operator/operand type mismatch.".
#pragma once

#include "database/sql/ast.h"
#include "database/sql/datum.h"

namespace vel::db::sql {

Datum Arithmetic(ArithmeticOp op, const Datum& a, const Datum& b, Scratch& scratch);
Datum Negate(const Datum& d);
Datum Compare(CompareOp op, const Datum& a, const Datum& b);
Datum Not(const Datum& d);
// `d`, or NOT `d` when `negated` (NOT LIKE, NOT BETWEEN, NOT IN).
Datum Negated(const Datum& d, bool negated);
Datum And(const Datum& a, const Datum& b);

// The escape character of LIKE ... ESCAPE: a text of one byte, else the argument error.
int EscapeOf(const Datum& d);

// Order of two values of one column: nulls first, texts by the collation with padding,
// values of different kinds by their kind. Never fails.
int OrderCompare(const Datum& a, const Datum& b);

}  // namespace vel::db::sql
