// A table file of the clinic database (name.dbf, with its memo file name.fpt or name.dbt).
//
// Reads dBase III, FoxPro 2 and Visual FoxPro tables and writes them in place while the desk
// program works in them: every change is one positioned write of a whole record, files are
// opened shared and never truncated or rewritten whole. A damaged file yields an Error, never
// a read outside the file.
//
// Values as the engine sees them (see database/value.h for the kinds):
//   C, V, Q, M, G, W   kCharacter, the bytes as stored (C keeps its trailing blanks; V and Q
//                      hold exactly their stored length; an empty memo is the empty text)
//   N, F, B            kNumeric; a blank N or F field reads as 0 and a number that cannot be
//                      read (such as the asterisks of an overflowed field) as its leading
//                      digits, or 0, as the desk program's VAL() would
//   I                  kInteger          Y  kCurrency (ten-thousandths)
//   D                  kDate; a blank or invalid date reads as null (the desk program's empty
//                      date)
//   T                  kDateTime; an all-zero field reads as null (the empty date-time)
//   L                  kLogical; T, t, Y, y are true, anything else false
// A field whose _NullFlags bit is set reads as null whatever its bytes hold.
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

#include "core/clock.h"
#include "database/dbf/desk_locks.h"
#include "database/value.h"
#include "platform/files.h"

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
  bool binary = false;         // no code page translation (binary character and memo fields)
  int null_bit = -1;           // its bit in _NullFlags, or -1
  int length_bit = -1;         // V and Q: the bit that says "shorter than the width", or -1
  bool autoincrement = false;  // an integer the table numbers itself on append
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

// The code page byte of a new table: Windows-1251, the clinic's text.
inline constexpr std::uint8_t kCodePage1251 = 0xC9;

class Table {
 public:
  virtual ~Table() = default;

  virtual TableFormat format() const = 0;
  // The user's fields in file order (the _NullFlags system field is not listed).
  virtual const std::vector<FieldDescriptor>& fields() const = 0;
  // Index of a field by name, ignoring letter case.
  virtual std::optional<std::size_t> FindField(std::string_view name) const = 0;
  // Records the file holds at the moment it was opened: the header count. A file too short
  // for that count is damaged and does not open. Records this object appends are added.
  virtual std::uint32_t record_count() const = 0;
  virtual std::uint32_t record_length() const = 0;

  // Reads `count` whole records from record index `first` (0-based) into `buffer`,
  // record_length() bytes each, as they are on disk now, in one read. Fails when the range
  // lies beyond record_count() or the file has become shorter.
  virtual void ReadRecords(std::uint32_t first, std::uint32_t count,
                           std::vector<std::byte>& buffer) = 0;
  virtual bool IsDeleted(std::span<const std::byte> record) const = 0;
  // Whether the field's _NullFlags bit is set (always false for a field without one).
  virtual bool IsNull(std::span<const std::byte> record, std::size_t field) const = 0;
  // The value of one field of a raw record; memo fields are read from the memo file.
  virtual Value Decode(std::span<const std::byte> record, std::size_t field) = 0;
  // The stored bytes of a C field without decoding (no allocation), for fast scans; for V and
  // Q the stored length only. The null bit is not looked at (see IsNull).
  virtual std::string_view CharacterView(std::span<const std::byte> record,
                                         std::size_t field) const = 0;

  // The writing operations below need a table opened writable with a clock: each change
  // stamps the header's last-update date with the clock's date (unless another program
  // holds the header lock at that moment: it is writing the header itself).
  //
  // Locks are the desk program's (database/dbf/desk_locks.h): every record write holds that
  // record's lock for the time of the write, an append holds the header lock; a lock not had
  // within dbf::kLockWait fails the write with "Record is in use by another user." and
  // nothing is written.

  // Locks records `indices` (0-based) for writing, each waited for up to dbf::kLockWait by the
  // table's clock, so that a caller can read them, decide and write them while no other
  // program can. When one cannot be had, the ones taken are released and the call fails with
  // "Record is in use by another user.". Writes of these records through this table use the
  // held locks. Records this table already holds are left to their holder. The handle must
  // end before the table.
  virtual dbf::LockHandle LockRecords(std::span<const std::uint32_t> indices) = 0;

  // Rewrites record `index` with the given field values in one positioned write of the
  // whole record, after reading it fresh. Text longer than the field is cut to its width; a
  // number that does not fit fails with "Numeric overflow. Data was lost." and nothing is
  // written. Null goes only into nullable fields; other fields take their blank value. Memo
  // values are written to new blocks of the memo file first.
  virtual void UpdateRecord(std::uint32_t index,
                            const std::vector<std::pair<std::size_t, Value>>& values) = 0;
  // Appends a record (fields not given are blank, or null where nullable; autoincrement
  // fields take the table's next number), then raises the header's record count.
  virtual void AppendRecord(const std::vector<std::pair<std::size_t, Value>>& values) = 0;
  // Sets the deletion flag of record `index`.
  virtual void DeleteRecord(std::uint32_t index) = 0;
};

// Opens `name` + ".dbf" in `folder` (the name matched without regard to case). Fails with
// "File '<name>.dbf' does not exist." when there is none. A writable table needs `clock`
// (for the header's last-update date); reading needs none.
std::unique_ptr<Table> OpenTable(const std::string& folder, std::string_view name, bool writable,
                                 Clock* clock = nullptr);

// Opens a table from files already open: `dbf` the table file, `memo` its memo file or null
// when there is none. `name` is the table file's name for messages. The seam for tests and
// fuzzing, which keep their files in memory.
std::unique_ptr<Table> OpenTableFiles(std::string name, std::unique_ptr<platform::SharedFile> dbf,
                                      std::unique_ptr<platform::SharedFile> memo, bool writable,
                                      Clock* clock = nullptr);

// What CreateTable needs of a field; offsets and null bits are worked out from the order.
struct FieldSpec {
  std::string name;
  FieldType type = FieldType::kCharacter;
  std::uint8_t length = 0;  // ignored for types of fixed width
  std::uint8_t decimals = 0;
  bool nullable = false;
  bool binary = false;
};

// Creates a new empty table (and its memo file when a field needs one) at `path`, which must
// not exist yet. The memo file takes the path with its extension replaced. Fields that are
// nullable, V or Q need a Visual FoxPro format.
void CreateTable(const std::string& path, TableFormat format, const std::vector<FieldSpec>& fields,
                 Date last_update = Date{}, std::uint8_t code_page = kCodePage1251);

}  // namespace vel::db
