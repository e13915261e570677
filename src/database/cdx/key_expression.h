// A tag's key or FOR expression, compiled with the engine's own evaluator, and a judgement of
// whether the engine computes it exactly as the desk engine does.
//
// The text is the desk engine's (xBase) expression: `!`/.NOT., .AND., .T., `=>`, DELETED().
// An expression counts as exact only when it is built from fields, constants and the
// functions whose results do not depend on the desk program's settings (DTOS, DTOC(x,1), STR,
// UPPER, LOWER, SUBSTR, LEFT, RIGHT, the TRIMs, IIF, EMPTY, ISNULL, NVL, YEAR, MONTH, DAY,
// LEN, DELETED) with + - * / and comparisons of numbers, dates and logicals. A comparison of
// texts is not exact (its result depends on SET EXACT and the collation), nor is anything
// that reads the clock or a memo. Such an expression still compiles when it can, so that
// reading and listing work; only writing is refused.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/dbf/table.h"
#include "database/sql/ast.h"
#include "database/sql/datum.h"
#include "database/sql/table_row.h"

namespace vel::db::cdx {

class KeyExpression {
 public:
  // Compiles `text` against `fields`; never throws (see problem()).
  KeyExpression(std::string_view text, const std::vector<FieldDescriptor>& fields);

  const std::string& text() const { return text_; }
  // Whether it compiled; evaluate only then.
  bool compiled() const { return expr_ != nullptr; }
  // Why the engine cannot evaluate it exactly as the desk engine would; empty when it can.
  const std::string& problem() const { return problem_; }
  // The kind of its result, when it can be told without a record.
  std::optional<ValueKind> kind() const { return kind_; }
  // The field it consists of when it is a bare field reference, else -1.
  int bare_field() const { return bare_field_; }

  // Its value for one raw record of `table` (the table it was compiled for).
  sql::Datum Evaluate(Table& table, std::span<const std::byte> record, sql::Scratch& scratch) const;

 private:
  std::string text_;
  // The row reader of the last table evaluated: made once, since a tag is evaluated for
  // every record when an index is built.
  mutable std::unique_ptr<sql::TableRow> row_;
  mutable const Table* row_table_ = nullptr;
  sql::ExprPtr expr_;
  std::string problem_;
  std::optional<ValueKind> kind_;
  int bare_field_ = -1;
  std::size_t field_count_ = 0;
};

}  // namespace vel::db::cdx
