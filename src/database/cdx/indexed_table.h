// A table together with its structural index: opening a table whose header flags a .cdx
// opens the index too (a flagged table without one fails, as with the desk engine), and
// every write keeps each tag exact.
//
// Each UpdateRecord, AppendRecord and DeleteRecord plans the index change from the record's
// bytes before and after (with the self-check and the candidate-key check) before the record
// is written, and writes the index pages once the record is written. A table with a tag the
// engine cannot keep exact still reads; every write fails naming the tag and the reason, and
// nothing is written.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "database/cdx/structural_index.h"
#include "database/dbf/table.h"

namespace vel::db::cdx {

// The message when the header flags an index that is not there.
inline constexpr std::string_view kIndexMissing = "Structural .CDX file is not found.";

class IndexedTable final : public Table {
 public:
  // `cdx_path`: the index file found beside the table.
  IndexedTable(std::unique_ptr<Table> table, std::string cdx_path, std::string cdx_name,
               bool writable);

  // The index, opened on first use.
  StructuralIndex& index();

  TableFormat format() const override { return table_->format(); }
  const std::vector<FieldDescriptor>& fields() const override { return table_->fields(); }
  std::optional<std::size_t> FindField(std::string_view name) const override {
    return table_->FindField(name);
  }
  std::uint32_t record_count() const override { return table_->record_count(); }
  std::uint32_t record_length() const override { return table_->record_length(); }
  void ReadRecords(std::uint32_t first, std::uint32_t count,
                   std::vector<std::byte>& buffer) override {
    table_->ReadRecords(first, count, buffer);
  }
  bool IsDeleted(std::span<const std::byte> record) const override {
    return table_->IsDeleted(record);
  }
  bool IsNull(std::span<const std::byte> record, std::size_t field) const override {
    return table_->IsNull(record, field);
  }
  Value Decode(std::span<const std::byte> record, std::size_t field) override {
    return table_->Decode(record, field);
  }
  std::string_view CharacterView(std::span<const std::byte> record,
                                 std::size_t field) const override {
    return table_->CharacterView(record, field);
  }
  std::uint8_t table_flags() const override { return table_->table_flags(); }
  dbf::LockHandle LockRecords(std::span<const std::uint32_t> indices) override {
    return table_->LockRecords(indices);
  }

  void UpdateRecord(std::uint32_t index,
                    const std::vector<std::pair<std::size_t, Value>>& values) override;
  void AppendRecord(const std::vector<std::pair<std::size_t, Value>>& values) override;
  void DeleteRecord(std::uint32_t index) override;

 private:
  template <typename Write>
  void Change(const Write& write);

  std::unique_ptr<Table> table_;
  std::string cdx_path_;
  std::string cdx_name_;
  bool writable_;
  std::unique_ptr<StructuralIndex> index_;
};

// Opens `name`.dbf of `folder` as OpenTable does, with its structural index when its header
// flags one.
std::unique_ptr<Table> OpenIndexedTable(const std::string& folder, std::string_view name,
                                        bool writable, Clock* clock = nullptr);

// The structural index of a table opened by OpenIndexedTable, or null when it has none.
StructuralIndex* IndexOf(Table& table);

}  // namespace vel::db::cdx
