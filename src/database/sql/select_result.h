// The result of a select: the matching records, in result order, and how to read a column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "database/dbf/table.h"
#include "database/result_set.h"
#include "database/sql/ast.h"
#include "database/sql/table_row.h"

namespace vel::db::sql {

// One column of a result: a field of the table, or a bound expression.
struct ResultColumn {
  std::string name;
  int field = -1;
  const Expr* expr = nullptr;
};

class SelectResult final : public ResultSet {
 public:
  // `records` are record numbers in result order. `snapshot` holds their bytes in the same
  // order, or is empty when the rows are read from the table when visited.
  SelectResult(std::unique_ptr<Table> table, std::vector<ExprPtr> expressions,
               std::vector<ResultColumn> columns, std::vector<std::uint32_t> records,
               std::vector<std::byte> snapshot, DateTime now);

  std::size_t row_count() const override { return records_.size(); }
  std::size_t column_count() const override { return columns_.size(); }
  const std::string& column_name(std::size_t column) const override {
    return columns_.at(column).name;
  }
  void Read(std::size_t row, std::size_t column, Value& out) override;

 private:
  std::span<const std::byte> Record(std::size_t row);

  std::unique_ptr<Table> table_;
  std::vector<ExprPtr> expressions_;  // owners of the columns' expressions
  std::vector<ResultColumn> columns_;
  std::vector<bool> plain_text_;  // columns that are C fields without a null bit
  std::vector<std::uint32_t> records_;
  std::vector<std::byte> snapshot_;
  DateTime now_;
  std::size_t record_length_;
  TableRow row_;
  Scratch scratch_;
  // Records read from the table when there is no snapshot.
  std::vector<std::byte> block_;
  std::uint32_t block_first_ = 0;
  std::uint32_t block_count_ = 0;
};

}  // namespace vel::db::sql
