// A table file of the clinic database (name.dbf, with its memo file name.fpt or name.dbt).
//
// Reads dBase III, FoxPro 2 and Visual FoxPro tables and writes them in place while the desk
// program works in them: every change is one positioned write of a whole record, files are
// opened shared and never truncated or rewritten whole. A damaged file yields an Error, never
// a read outside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/value.h"

namespace vel::db {

enum class FieldType : char {
  kCharacter = 'C',
  kVarchar = 'V',
  kNumeric = 'N',
  kFloat = 'F',
  kInteger = 'I',
  kDouble = 'B',
  kCurrency = 'Y',
  kDate = 'D',
  kDateTime = 'T',
  kLogical = 'L',
  kMemo = 'M',
  kGeneral = 'G',
  kBlob = 'W',
  kVarbinary = 'Q',
};

struct FieldDescriptor {
  std::string name;  // as stored in the file; names compare without regard to case
  FieldType type = FieldType::kCharacter;
  std::uint32_t offset = 0;  // of the field's first byte within the record (byte 0 is the
                             // deletion flag)
  std::uint8_t length = 0;
  std::uint8_t decimals = 0;
  bool nullable = false;
  bool binary = false;  // no code page translation (binary character and memo fields)
  int null_bit = -1;    // its bit in _NullFlags, or -1
  int length_bit = -1;  // V and Q: the bit that says "shorter than the width", or -1
};

// The table format written into byte 0 of the header.
enum class TableFormat : std::uint8_t {
  kDBase3 = 0x03,
  kDBase3Memo = 0x83,
  kFoxPro2Memo = 0xF5,
  kVisualFoxPro = 0x30,
  kVisualFoxProAutoinc = 0x31,
  kVisualFoxProVarchar = 0x32,
};

class Table {
 public:
  virtual ~Table() = default;

  // The user's fields in file order (the _NullFlags system field is not listed).
  virtual const std::vector<FieldDescriptor>& fields() const = 0;
  // Index of a field by name, ignoring letter case.
  virtual std::optional<std::size_t> FindField(std::string_view name) const = 0;
  // Records the file holds at the moment it was opened (the header count, never more than
  // the file's size allows).
  virtual std::uint32_t record_count() const = 0;
  virtual std::uint32_t record_length() const = 0;

  // Reads `count` whole records from record index `first` (0-based) into `buffer`,
  // record_length() bytes each, as they are on disk now.
  virtual void ReadRecords(std::uint32_t first, std::uint32_t count,
                           std::vector<std::byte>& buffer) = 0;
  virtual bool IsDeleted(std::span<const std::byte> record) const = 0;
  // The value of one field of a raw record; memo fields are read from the memo file.
  virtual Value Decode(std::span<const std::byte> record, std::size_t field) = 0;
  // The stored bytes of a C field without decoding (no allocation), for fast scans.
  virtual std::string_view CharacterView(std::span<const std::byte> record,
                                         std::size_t field) const = 0;

  // Rewrites record `index` with the given field values in one positioned write of the
  // whole record, after reading it fresh. Text longer than the field is cut to its width; a
  // number that does not fit fails with "Numeric overflow." and nothing is written.
  virtual void UpdateRecord(std::uint32_t index,
                            const std::vector<std::pair<std::size_t, Value>>& values) = 0;
  // Appends a record (fields not given are blank, or null where nullable), then raises the
  // header's record count.
  virtual void AppendRecord(const std::vector<std::pair<std::size_t, Value>>& values) = 0;
  // Sets the deletion flag of record `index`.
  virtual void DeleteRecord(std::uint32_t index) = 0;
};

// Opens `name` + ".dbf" in `folder` (the name matched without regard to case). Fails with
// "File '<name>.dbf' does not exist." when there is none.
std::unique_ptr<Table> OpenTable(const std::string& folder, std::string_view name, bool writable);

// What CreateTable needs of a field; offsets and null bits are worked out from the order.
struct FieldSpec {
  std::string name;
  FieldType type = FieldType::kCharacter;
  std::uint8_t length = 0;  // ignored for types of fixed width
  std::uint8_t decimals = 0;
  bool nullable = false;
  bool binary = false;
};

// Creates a new empty table (and its memo file when a field needs one) at `path`.
void CreateTable(const std::string& path, TableFormat format, const std::vector<FieldSpec>& fields);

}  // namespace vel::db
