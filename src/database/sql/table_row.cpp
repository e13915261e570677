/*
 * Gives the evaluator the fields of the current record, choosing for each field at construction
 * how it is read: a raw byte view, the table's text view, a decode remembered across records, or a
 * full decode. SetRecord bumps a generation, which empties the per-row cache in one step, so Field
 * decodes each field at most once per record. The per-field Recent entry outlives the row, so a
 * field whose bytes are unchanged in the next record is not decoded again.
 */
#include "database/sql/table_row.h"

#include <cstring>

namespace vel::db::sql {

namespace {

bool DependsOnlyOnItsBytes(const FieldDescriptor& f) {
  switch (f.type) {
    case FieldType::kNumeric:
    case FieldType::kFloat:
    case FieldType::kInteger:
    case FieldType::kDouble:
    case FieldType::kCurrency:
    case FieldType::kDate:
    case FieldType::kDateTime:
    case FieldType::kLogical:
      // Only fields with neither a null bit nor a length bit qualify, because the remembered value
      // is keyed on the field's own bytes alone.
      return f.null_bit < 0 && f.length_bit < 0;
    default:
      return false;
  }
}

// Fields of four and eight bytes (integers, dates, date-times) compare as one word.
bool SameBytes(const std::byte* a, const std::byte* b, std::size_t length) {
  // memcpy loads each side without assuming alignment; any other length falls back to memcmp.
  if (length == 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    return x == y;
  }
  if (length == 4) {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x == y;
  }
  return std::memcmp(a, b, length) == 0;
}

}  // namespace

TableRow::TableRow(Table& table)
    : table_(table), cache_(table.fields().size()), recent_(table.fields().size()) {
  for (const FieldDescriptor& f : table.fields()) {
    Plan plan;
    plan.offset = f.offset;
    plan.length = f.length;
    // Order matters: a C field without a null bit is caught first, and one with a null bit falls
    // to the kView branch. A type matched by no branch keeps kDecode.
    if (f.type == FieldType::kCharacter && f.null_bit < 0) {
      plan.access = Access::kBytes;
    } else if (f.type == FieldType::kCharacter || f.type == FieldType::kVarchar ||
               f.type == FieldType::kVarbinary) {
      plan.access = Access::kView;
    } else if (DependsOnlyOnItsBytes(f)) {
      plan.access = Access::kRecent;
    }
    plans_.push_back(plan);
  }
}

Datum TableRow::Field(std::size_t index, Scratch& scratch) {
  Cached& cached = cache_[index];
  // Cached entries start at generation 0 and generation_ at 1, so the first Field call after
  // construction always reads.
  if (cached.generation != generation_) {
    cached.datum = Read(index, scratch);
    cached.generation = generation_;
  }
  return cached.datum;
}

Datum TableRow::Read(std::size_t index, Scratch& scratch) {
  const Plan& plan = plans_[index];
  // The table checks every record it is given; the shortcuts below only read inside it.
  const bool inside = static_cast<std::size_t>(plan.offset) + plan.length <= record_.size();
  const std::byte* bytes = record_.data() + plan.offset;
  switch (plan.access) {
    case Access::kBytes:
      if (!inside) break;
      return Datum::Text(std::string_view(reinterpret_cast<const char*>(bytes), plan.length));
    case Access::kView:
      if (table_.IsNull(record_, index)) return Datum::Null();
      return Datum::Text(table_.CharacterView(record_, index));
    case Access::kRecent: {
      if (!inside) break;
      Recent& recent = recent_[index];
      // A hit needs valid, since a fresh entry has no bytes to compare.
      if (recent.valid && SameBytes(recent.bytes.data(), bytes, plan.length)) {
        return recent.datum;
      }
      recent.datum = ViewOf(table_.Decode(record_, index));  // holds no text
      recent.bytes.assign(bytes, bytes + plan.length);
      recent.valid = true;
      return recent.datum;
    }
    case Access::kDecode:
      break;
  }
  Value value = table_.Decode(record_, index);
  Datum datum = ViewOf(value);
  // value is local, so its text is handed to scratch, and the datum keeps what scratch returns
  // rather than a view into a string about to be destroyed.
  if (value.kind == ValueKind::kCharacter) datum.text = scratch.Keep(std::move(value.text));
  return datum;
}

}  // namespace vel::db::sql
