/*
 * Serves the rows of a select result through the ResultSet interface. Record bytes come from
 * snapshot_, laid out in result order, or, without a snapshot, are read from the table on demand
 * through a block cache held in block_, block_first_ and block_count_. Read uses a per-column
 * path: a direct text copy for plain character fields, Table::Decode for other fields, and
 * evaluation of the bound expression against row_ for computed columns.
 */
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
      row_(*table_) {
  // The plain_text_ flag is worked out once per column so that Read need not inspect descriptors
  // on every call.
  for (const ResultColumn& c : columns_) {
    const FieldDescriptor* f =
        c.field >= 0 ? &table_->fields()[static_cast<std::size_t>(c.field)] : nullptr;
    plain_text_.push_back(f != nullptr && f->type == FieldType::kCharacter && f->null_bit < 0);
  }
}

std::span<const std::byte> SelectResult::Record(std::size_t row) {
  if (!snapshot_.empty()) {
    // In a snapshot, row i's bytes start at i * record_length_.
    return std::span<const std::byte>(snapshot_).subspan(row * record_length_, record_length_);
  }
  const std::uint32_t record = records_.at(row);
  if (record < block_first_ || record - block_first_ >= block_count_) {
    // Read ahead while the rows come in file order; one record when they jump around.
    const std::uint32_t most = static_cast<std::uint32_t>(
        std::max<std::size_t>(1, kBlockBytes / std::max<std::size_t>(1, record_length_)));
    std::uint32_t count = 1;
    // Reading ahead happens only when the next row's record lies after this one and within `most`.
    // The count is clipped to the records left in the table, so record 10 of 50 reads 40 records.
    if (row + 1 < records_.size() && records_[row + 1] > record &&
        records_[row + 1] - record < most) {
      count = std::min(most, table_->record_count() - record);
    }
    // The cache is emptied before reading, so a failed read leaves no stale range claimed.
    block_count_ = 0;
    table_->ReadRecords(record, count, block_);
    block_first_ = record;
    block_count_ = count;
  }
  return std::span<const std::byte>(block_).subspan(
      static_cast<std::size_t>(record - block_first_) * record_length_, record_length_);
}

void SelectResult::Read(std::size_t row, std::size_t column, Value& out) {
  const ResultColumn& c = columns_.at(column);
  const std::span<const std::byte> record = Record(row);
  // The text is assigned into the storage that `out` already has.
  if (plain_text_[column]) {
    // Into the storage `out` already has.
    const std::string_view text = table_->CharacterView(record, static_cast<std::size_t>(c.field));
    out.kind = ValueKind::kCharacter;
    out.text.assign(text);
    return;
  }
  if (c.field >= 0) {
    out = table_->Decode(record, static_cast<std::size_t>(c.field));
    return;
  }
  row_.SetRecord(record);
  // The scratch area is reset for each value, so temporaries from earlier rows do not accumulate.
  // The Datum is then copied field by field into `out`.
  scratch_.Reset();
  EvalContext context{&row_, &scratch_, now_};
  const Datum d = Evaluate(*c.expr, context);
  out.kind = d.kind;
  out.logical = d.logical;
  out.integer = d.integer;
  out.number = d.number;
  out.text.assign(d.text);
}

}  // namespace vel::db::sql
