// Writes a new table from start to end: the header, then many records with buffered
// sequential writes, then the record count. For fixtures, benchmarks and the sample clinic,
// where a table of a million rows must be made in seconds; the live tables are changed only
// through Table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/dbf/table.h"
#include "database/value.h"
#include "platform/files.h"

namespace vel::db {

namespace dbf {
struct Layout;
class MemoFile;
}  // namespace dbf

class TableWriter {
 public:
  // Creates the table file at `path` (and its memo file when a field needs one); both must not
  // exist yet.
  TableWriter(const std::string& path, TableFormat format, const std::vector<FieldSpec>& fields,
              Date last_update = Date{}, std::uint8_t code_page = kCodePage1251);
  // Finishes the table when Finish was not called; errors are lost then.
  ~TableWriter();
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  const std::vector<FieldDescriptor>& fields() const;
  std::optional<std::size_t> FindField(std::string_view name) const;

  // Appends a record: one value per field in file order (missing trailing values are blank,
  // or null where nullable). Values are checked as Table::UpdateRecord checks them.
  void Append(std::span<const Value> values);
  // Appends a deleted record (for fixtures that need one).
  void AppendDeleted(std::span<const Value> values);
  std::uint32_t record_count() const { return count_; }

  // Writes what is buffered, the end-of-file mark and the header's record count.
  void Finish();

 private:
  void AppendRecord(std::span<const Value> values, bool deleted);
  void Flush();

  std::string path_;
  std::unique_ptr<dbf::Layout> layout_;
  std::unique_ptr<platform::SharedFile> file_;
  std::unique_ptr<dbf::MemoFile> memo_;
  Date last_update_;
  std::vector<std::byte> buffer_;
  std::vector<std::byte> blank_;
  std::uint64_t written_ = 0;  // bytes of records already in the file
  std::uint32_t count_ = 0;
  bool finished_ = false;
};

}  // namespace vel::db
