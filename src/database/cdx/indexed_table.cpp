/*
 * Wraps a table so that each write also keeps its structural index. The write check set at
 * construction hands each record's bytes before and after to PlanChange. Change then commits the
 * planned pages once the table write returns, or discards them when it throws. The index is opened
 * on first use, not when the table is.
 */
#include "database/cdx/indexed_table.h"

#include "core/error.h"
#include "platform/files.h"

namespace vel::db::cdx {

IndexedTable::IndexedTable(std::unique_ptr<Table> table, std::string cdx_path, std::string cdx_name,
                           bool writable)
    : table_(std::move(table)),
      cdx_path_(std::move(cdx_path)),
      cdx_name_(std::move(cdx_name)),
      writable_(writable) {
  if (writable_) {
    table_->SetWriteCheck([this](std::uint32_t index, std::span<const std::byte> before,
                                 std::span<const std::byte> after) {
      // The check gets a zero-based record index and the plan gets one more, so record 0 is
      // planned as 1.
      this->index().PlanChange(index + 1, before, after);
    });
  }
}

StructuralIndex& IndexedTable::index() {
  // When Open throws, index_ stays null, so the next call tries to open the index again.
  if (!index_) index_ = StructuralIndex::Open(cdx_path_, cdx_name_, *table_, writable_);
  return *index_;
}

template <typename Write>
void IndexedTable::Change(const Write& write) {
  StructuralIndex& idx = index();
  try {
    write();
  } catch (...) {
    // Dropping the plan keeps a refused or failed write from leaving planned index pages behind
    // for the next write.
    idx.Discard();
    throw;
  }
  idx.Commit();
}

void IndexedTable::UpdateRecord(std::uint32_t index,
                                const std::vector<std::pair<std::size_t, Value>>& values) {
  Change([&] { table_->UpdateRecord(index, values); });
}

void IndexedTable::AppendRecord(const std::vector<std::pair<std::size_t, Value>>& values) {
  Change([&] { table_->AppendRecord(values); });
}

void IndexedTable::DeleteRecord(std::uint32_t index) {
  Change([&] { table_->DeleteRecord(index); });
}

std::unique_ptr<Table> OpenIndexedTable(const std::string& folder, std::string_view name,
                                        bool writable, Clock* clock) {
  std::unique_ptr<Table> table = OpenTable(folder, name, writable, clock);
  // With bit 0x01 of the table flags clear there is no index, and the plain table is returned.
  if ((table->table_flags() & 0x01) == 0) return table;
  const std::string cdx_name = std::string(name) + ".cdx";
  const auto path = platform::FindFileNoCase(folder, cdx_name);
  if (!path) throw Error(std::string(kIndexMissing));
  return std::make_unique<IndexedTable>(std::move(table), *path, cdx_name, writable);
}

StructuralIndex* IndexOf(Table& table) {
  auto* indexed = dynamic_cast<IndexedTable*>(&table);
  return indexed != nullptr ? &indexed->index() : nullptr;
}

}  // namespace vel::db::cdx
