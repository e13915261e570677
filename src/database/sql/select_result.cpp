#include "database/sql/select_result.h"

#include "database/sql/evaluator.h"

namespace vel::db::sql {

namespace {

// Records read at once when rows are read from the table in file order.
constexpr std::size_t kBlockBytes = 256 * 1024;

}  // namespace

SelectResult::SelectResult(std::unique_ptr<Table> table, std::vector<ExprPtr> expressions,
                           std::vector<ResultColumn> columns, std::vector<std::uint32_t> records,
                           std::vector<std::byte> snapshot, DateTime now)
    : table_(std::move(table)),
      expressions_(std::move(expressions)),
      columns_(std::move(columns)),
      records_(std::move(records)),
      snapshot_(std::move(snapshot)),
      now_(now),
      record_length_(table_->record_length()),
      row_(*table_) {}

std::span<const std::byte> SelectResult::Record(std::size_t row) {
  if (!snapshot_.empty()) {
    return std::span<const std::byte>(snapshot_).subspan(row * record_length_, record_length_);
  }
  const std::uint32_t record = records_.at(row);
  if (record < block_first_ || record - block_first_ >= block_count_) {
    // Read ahead while the rows come in file order; one record when they jump around.
    const std::uint32_t most = static_cast<std::uint32_t>(
        std::max<std::size_t>(1, kBlockBytes / std::max<std::size_t>(1, record_length_)));
    std::uint32_t count = 1;
    if (row + 1 < records_.size() && records_[row + 1] > record &&
        records_[row + 1] - record < most) {
      count = std::min(most, table_->record_count() - record);
    }
    block_count_ = 0;
    table_->ReadRecords(record, count, block_);
    block_first_ = record;
    block_count_ = count;
  }
  return std::span<const std::byte>(block_).subspan(
      static_cast<std::size_t>(record - block_first_) * record_length_, record_length_);
}

Value SelectResult::value(std::size_t row, std::size_t column) {
  const ResultColumn& c = columns_.at(column);
  const std::span<const std::byte> record = Record(row);
  if (c.field >= 0) return table_->Decode(record, static_cast<std::size_t>(c.field));
  row_.SetRecord(record);
  scratch_.Reset();
  EvalContext context{&row_, &scratch_, now_};
  return ValueOf(Evaluate(*c.expr, context));
}

}  // namespace vel::db::sql
