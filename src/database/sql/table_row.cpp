#include "database/sql/table_row.h"

namespace vel::db::sql {

TableRow::TableRow(Table& table) : table_(table), cache_(table.fields().size()) {
  for (const FieldDescriptor& f : table.fields()) {
    viewable_.push_back(f.type == FieldType::kCharacter || f.type == FieldType::kVarchar ||
                        f.type == FieldType::kVarbinary);
  }
}

Datum TableRow::Field(std::size_t index, Scratch& scratch) {
  Cached& cached = cache_[index];
  if (cached.generation == generation_) return cached.datum;
  Datum datum;
  if (viewable_[index]) {
    if (!table_.IsNull(record_, index)) datum = Datum::Text(table_.CharacterView(record_, index));
  } else {
    Value value = table_.Decode(record_, index);
    datum = ViewOf(value);
    if (value.kind == ValueKind::kCharacter) datum.text = scratch.Keep(std::move(value.text));
  }
  cached.generation = generation_;
  cached.datum = datum;
  return datum;
}

}  // namespace vel::db::sql
