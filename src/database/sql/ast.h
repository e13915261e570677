// The parsed form of a statement: expressions as a tree, and the four statements.
//
// Operators of one precedence level that follow each other (a + b - c, x AND y AND z) are
// kept as one node with many operands rather than a deep tree, so that a long chain (a text
// built of many quoted pieces) never makes evaluation recurse deeply. Binding to a table
// fills in the field and function numbers and folds constant parts into kConstant nodes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "database/value.h"

namespace vel::db::sql {

class LikePattern;

enum class ExprKind {
  kConstant,    // `constant`
  kField,       // `qualifier`.`name`; bound: `index`
  kCall,        // `name`(operands); bound: `index` is the function's number
  kNegate,      // -operands[0]
  kNot,         // NOT operands[0]
  kArithmetic,  // operands[0] ops[0] operands[1] ops[1] ...
  kCompare,     // operands[0] compare operands[1]
  kLike,        // operands[0] [NOT] LIKE operands[1] [ESCAPE operands[2]]
  kBetween,     // operands[0] [NOT] BETWEEN operands[1] AND operands[2]
  kIn,          // operands[0] [NOT] IN (operands[1], ...)
  kIsNull,      // operands[0] IS [NOT] NULL
  kAnd,         // every operand
  kOr,          // any operand
};

enum class ArithmeticOp { kAdd, kSubtract, kMultiply, kDivide, kModulo };

enum class CompareOp {
  kEqual,       // =  (texts padded with blanks)
  kExactEqual,  // == (texts byte for byte)
  kNotEqual,    // <> != #
  kLess,
  kLessEqual,
  kGreater,
  kGreaterEqual,
  kContainedIn,  // $ : the left text occurs in the right text
};

struct Expr {
  ExprKind kind = ExprKind::kConstant;
  std::size_t position = 0;  // in the statement text
  Value constant;
  std::string qualifier;
  std::string name;
  int index = -1;
  std::vector<std::unique_ptr<Expr>> operands;
  std::vector<ArithmeticOp> ops;
  CompareOp compare = CompareOp::kEqual;
  bool negated = false;
  std::shared_ptr<const LikePattern> like;  // kLike with a constant pattern, compiled
};

using ExprPtr = std::unique_ptr<Expr>;

struct TableRef {
  std::string name;   // as written
  std::string alias;  // empty when none was given
};

struct SelectItem {
  bool star = false;  // * : every field of the table
  ExprPtr expr;
  std::string alias;  // AS name; empty when none was given
};

struct OrderItem {
  ExprPtr expr;
  bool descending = false;
};

struct Assignment {
  std::string field;
  ExprPtr value;
};

enum class StatementKind { kSelect, kUpdate, kInsert, kDelete };

struct Statement {
  StatementKind kind = StatementKind::kSelect;
  TableRef table;
  std::vector<SelectItem> items;        // SELECT
  ExprPtr where;                        // SELECT, UPDATE, DELETE; null when absent
  std::vector<OrderItem> order;         // SELECT
  std::vector<Assignment> assignments;  // UPDATE
  std::vector<std::string> columns;     // INSERT; empty: every field in file order
  std::vector<ExprPtr> values;          // INSERT
};

}  // namespace vel::db::sql
