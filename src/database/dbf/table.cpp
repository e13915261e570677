/*
 * Implements Table over one shared table file. The constructor parses the fixed header, then the
 * whole header, through the layout helpers. It checks the header's record count against the file
 * size and asks the MemoOpener for a memo file only when a field needs one. Reads are positioned
 * reads of raw records, which Decode, IsNull and CharacterView then interpret. Updates and deletes
 * hold record locks tracked in held_, and appends hold the header lock and reread the header from
 * disk. OpenTable and OpenTableFiles differ only in how the table and memo files are found.
 */
#include "database/dbf/table.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "core/cp1251.h"
#include "core/error.h"
#include "database/dbf/bytes.h"
#include "database/dbf/field_codec.h"
#include "database/dbf/layout.h"
#include "database/dbf/memo_file.h"

namespace vel::db {

namespace {

using dbf::Layout;
using dbf::MemoFile;
using dbf::MemoKind;

// Finds the memo file once the table's format says which kind it needs; returns null when
// there is none, with the name it would have for messages.
using MemoOpener =
    std::function<std::unique_ptr<platform::SharedFile>(MemoKind kind, std::string& name)>;

[[noreturn]] void OutOfRange() { throw Error("Record is out of range."); }

// layout_ is parsed once, at open. record_count_ starts at the header count and then follows only
// this object's appends, so records other programs append are not seen until an append of ours
// rereads the header.
class DbfTable final : public Table {
 public:
  DbfTable(std::string name, std::unique_ptr<platform::SharedFile> file, const MemoOpener& memo,
           bool writable, Clock* clock)
      : name_(std::move(name)), file_(std::move(file)), writable_(writable), clock_(clock) {
    // The size is taken once and serves both ParseFixedHeader and the record count check below.
    const std::uint64_t size = file_->Size();
    std::byte fixed[dbf::kFixedHeaderSize];
    const std::size_t got = file_->ReadAt(0, fixed);
    // A file shorter than 32 bytes gives a shorter span, so ParseFixedHeader sees only the bytes
    // really read.
    layout_ = dbf::ParseFixedHeader(std::span(fixed, got), size, name_);
    // header_length counts the fixed header too, so the whole header is read again from offset 0.
    std::vector<std::byte> header(layout_.header_length);
    if (file_->ReadAt(0, header) < header.size()) {
      dbf::ThrowDamaged(name_, "the file is shorter than its header");
    }
    dbf::ParseFields(header, layout_, name_);
    // Records are written before the header counts them, so a file shorter than its count
    // has lost records: reading the rest would pass a shortened list off as the whole.
    RequireCountedRecords(layout_.header_record_count, size);
    record_count_ = layout_.header_record_count;
    if (layout_.has_memo_fields) {
      // The opener sets memo_name_ even when it finds no file, so Memo() can name the missing file
      // on the first memo read.
      auto memo_file = memo(layout_.memo_kind(), memo_name_);
      if (memo_file) {
        memo_ = std::make_unique<MemoFile>(std::move(memo_file), layout_.memo_kind(), memo_name_);
      }
    }
  }

  TableFormat format() const override { return layout_.format; }
  const std::vector<FieldDescriptor>& fields() const override { return layout_.fields; }

  std::optional<std::size_t> FindField(std::string_view name) const override {
    // A linear scan; when two names differ only in case, the first in file order wins.
    for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
      if (cp1251::EqualsNoCase(layout_.fields[i].name, name)) return i;
    }
    return std::nullopt;
  }

  std::uint32_t record_count() const override { return record_count_; }
  std::uint32_t record_length() const override { return layout_.record_length; }

  void ReadRecords(std::uint32_t first, std::uint32_t count,
                   std::vector<std::byte>& buffer) override {
    // Written as a subtraction so first + count cannot wrap: first = 5, count = UINT32_MAX would
    // wrap to 4 and pass a sum test. first == record_count_ with count 0 is accepted.
    if (first > record_count_ || count > record_count_ - first) OutOfRange();
    // The resize comes before the count test, so an empty range leaves the buffer empty.
    buffer.resize(static_cast<std::size_t>(count) * layout_.record_length);
    if (count == 0) return;
    if (file_->ReadAt(RecordOffset(first), buffer) < buffer.size()) {
      dbf::ThrowDamaged(name_, "the file ended before record " + std::to_string(first + count));
    }
  }

  bool IsDeleted(std::span<const std::byte> record) const override {
    // An empty span counts as live.
    return !record.empty() && record[0] == dbf::kDeletedFlag;
  }

  bool IsNull(std::span<const std::byte> record, std::size_t field) const override {
    // Field() checks the index and the record's size before any record byte is read.
    const FieldDescriptor& f = Field(field, record);
    return dbf::BitIsSet(layout_, record.data(), f.null_bit);
  }

  Value Decode(std::span<const std::byte> record, std::size_t field) override {
    const FieldDescriptor& f = Field(field, record);
    if (!dbf::IsMemoType(f.type)) return dbf::DecodeValue(layout_, f, record.data());
    if (dbf::BitIsSet(layout_, record.data(), f.null_bit)) return Value::Null();
    // Block 0 means an empty memo and never touches the memo file, so a table without one can
    // still read its empty memos.
    const std::uint32_t block = dbf::DecodeMemoBlock(f, record.data(), name_);
    if (block == 0) return Value::Character({});
    return Value::Character(Memo().Read(block));
  }

  std::string_view CharacterView(std::span<const std::byte> record,
                                 std::size_t field) const override {
    return dbf::StoredText(layout_, Field(field, record), record.data());
  }

  dbf::LockHandle LockRecords(std::span<const std::uint32_t> indices) override {
    RequireWritable();
    // Sorting and removing duplicates lets set_difference find the records not yet held. Example:
    // held_ {3,7} and indices {7,5,5} give wanted {5,7} and taken {5}.
    std::vector<std::uint32_t> wanted(indices.begin(), indices.end());
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<std::uint32_t> taken;
    std::set_difference(wanted.begin(), wanted.end(), held_.begin(), held_.end(),
                        std::back_inserter(taken));
    for (std::size_t i = 0; i < taken.size(); ++i) {
      try {
        dbf::LockByte(*file_, dbf::RecordLockOffset(taken[i]), platform::LockMode::kExclusive,
                      *clock_, dbf::kLockWait, dbf::kRecordInUse);
      } catch (...) {
        // Only the locks this call took are released; those already in held_ stay with their
        // handles.
        for (std::size_t j = 0; j < i; ++j) UnlockRecord(taken[j]);
        throw;
      }
    }
    // Nothing new taken: an empty handle, and held_ is left alone.
    if (taken.empty()) return {};
    std::vector<std::uint32_t> held;
    held.reserve(held_.size() + taken.size());
    // A merge keeps held_ ascending, which both set_difference calls need. {3,7} plus {5} gives
    // {3,5,7}.
    std::merge(held_.begin(), held_.end(), taken.begin(), taken.end(), std::back_inserter(held));
    held_.swap(held);
    // The closure captures this, so the handle must end before the table. It removes exactly its
    // own records, turning {3,5,7} back into {3,7}.
    return dbf::LockHandle([this, taken = std::move(taken)] {
      std::vector<std::uint32_t> rest;
      // The min keeps the size from going below zero.
      rest.reserve(held_.size() - std::min(held_.size(), taken.size()));
      std::set_difference(held_.begin(), held_.end(), taken.begin(), taken.end(),
                          std::back_inserter(rest));
      held_.swap(rest);
      for (const std::uint32_t index : taken) UnlockRecord(index);
    });
  }

  void UpdateRecord(std::uint32_t index,
                    const std::vector<std::pair<std::size_t, Value>>& values) override {
    RequireWritable();
    if (index >= record_count_) OutOfRange();
    // If the record is already held, this handle is empty and the caller's lock covers the write.
    const dbf::LockHandle lock = LockRecords(std::span(&index, 1));
    // The record is read fresh, so fields missing from `values` keep their bytes as they are on
    // disk.
    std::vector<std::byte> record(layout_.record_length);
    if (file_->ReadAt(RecordOffset(index), record) < record.size()) {
      dbf::ThrowDamaged(name_, "the file ended before record " + std::to_string(index + 1));
    }
    Encode(values, record);
    file_->WriteAt(RecordOffset(index), record);
    Stamp();
  }

  void AppendRecord(const std::vector<std::pair<std::size_t, Value>>& values) override {
    RequireWritable();
    // The handle holds the header lock until the append returns, whether or not it throws.
    const dbf::LockHandle lock =
        dbf::HoldByte(*file_, dbf::kHeaderLockOffset, platform::LockMode::kExclusive, *clock_,
                      dbf::kLockWait, dbf::kRecordInUse);
    // The desk program may have appended since the table was opened: work from the header
    // as it is on disk now (under the header lock it cannot append meanwhile).
    std::vector<std::byte> header(layout_.header_length);
    // layout_'s offsets are valid only while the header and record lengths match what was parsed
    // at open.
    if (file_->ReadAt(0, header) < header.size() ||
        dbf::LoadLe16(header.data() + 8) != layout_.header_length ||
        dbf::LoadLe16(header.data() + 10) != layout_.record_length) {
      dbf::ThrowDamaged(name_, "its header changed while it was open");
    }
    // The count comes from disk, not record_count_, because another program may have appended.
    const std::uint32_t count = dbf::LoadLe32(header.data() + 4);
    RequireCountedRecords(count, file_->Size());
    if (count == UINT32_MAX) throw Error("Table '" + name_ + "' is full.");

    // One extra byte for the end-of-file mark. RecordOffset(count) is where the old mark lay, so
    // the new record overwrites it and writes a new one after itself.
    std::vector<std::byte> record(layout_.record_length + 1);
    record[0] = dbf::kLiveFlag;
    // Nullable fields start null; the rest start blank.
    for (const auto& f : layout_.fields) dbf::EncodeBlank(layout_, f, record.data(), f.nullable);

    std::vector<std::pair<std::uint32_t, std::uint32_t>> counters;  // descriptor, next value
    for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
      const FieldDescriptor& f = layout_.fields[i];
      // Only autoincrement fields absent from `values` take the counter. A given value leaves the
      // descriptor's counter unchanged.
      if (!f.autoincrement) continue;
      const bool given =
          std::any_of(values.begin(), values.end(), [i](const auto& v) { return v.first == i; });
      if (given) continue;
      const std::byte* d = header.data() + layout_.descriptor_offsets[i];
      // The next value is in descriptor bytes 19-22 and the step in byte 23. With next = 10 and
      // step = 1, the record gets 10 and the descriptor later gets 11.
      const std::uint32_t next = dbf::LoadLe32(d + 19);
      const auto step = std::to_integer<std::uint32_t>(d[23]);
      dbf::EncodeValue(layout_, f, Value::Integer(static_cast<std::int32_t>(next)), record.data());
      counters.emplace_back(layout_.descriptor_offsets[i], next + step);
    }
    // Encoding after the counters lets given values overwrite blank and counter bytes.
    Encode(values, record);
    record[layout_.record_length] = dbf::kEndOfFile;
    // The record is written first, then the counters, then the count. The header never counts a
    // record before its bytes are in the file.
    file_->WriteAt(RecordOffset(count), record);
    for (const auto& [descriptor, next] : counters) {
      std::byte bytes[4];
      dbf::StoreLe32(bytes, next);
      file_->WriteAt(descriptor + 19, bytes);
    }
    // Date and count in one write: bytes 1-3 and 4-7.
    std::byte stamp[7];
    dbf::StoreUpdateDate(stamp, layout_.format, clock_->Now().DatePart());
    dbf::StoreLe32(stamp + 3, count + 1);
    file_->WriteAt(1, stamp);
    // Set from the disk count, so record_count_ can rise by more than one when others appended.
    record_count_ = count + 1;
  }

  void DeleteRecord(std::uint32_t index) override {
    RequireWritable();
    if (index >= record_count_) OutOfRange();
    const dbf::LockHandle lock = LockRecords(std::span(&index, 1));
    // Only the flag byte is written, but the whole record must still lie within the file.
    if (RecordOffset(index) + layout_.record_length > file_->Size()) {
      dbf::ThrowDamaged(name_, "the file ended before record " + std::to_string(index + 1));
    }
    const std::byte flag[1] = {dbf::kDeletedFlag};
    file_->WriteAt(RecordOffset(index), flag);
    Stamp();
  }

 private:
  std::uint64_t RecordOffset(std::uint32_t index) const {
    // The product is computed in 64 bits: 100000 records of 50000 bytes would overflow 32 bits.
    return layout_.header_length + static_cast<std::uint64_t>(index) * layout_.record_length;
  }

  const FieldDescriptor& Field(std::size_t field, std::span<const std::byte> record) const {
    if (field >= layout_.fields.size()) {
      // Messages number fields from 1.
      throw Error("Field number " + std::to_string(field + 1) + " is out of range.");
    }
    if (record.size() < layout_.record_length) {
      throw Error("A record of table '" + name_ + "' is cut short.");
    }
    return layout_.fields[field];
  }

  MemoFile& Memo() {
    // Thrown on first memo use, not at open, so tables with an unreadable memo file still give
    // their other fields.
    if (!memo_) throw Error("Memo file '" + memo_name_ + "' is missing or is invalid.");
    return *memo_;
  }

  void RequireCountedRecords(std::uint32_t count, std::uint64_t file_size) const {
    // RecordsInFile counts only whole records after the header.
    if (dbf::RecordsInFile(layout_, file_size) < count) {
      dbf::ThrowDamaged(name_, "the file is shorter than its header's record count (" +
                                   std::to_string(count) + ")");
    }
  }

  void RequireWritable() const {
    if (!writable_) throw Error("Table '" + name_ + "' is read-only.");
  }

  // Encodes every value into `record`; memo values go to the memo file only once all other
  // values have proved to fit, so a failure leaves both files as they were.
  void Encode(const std::vector<std::pair<std::size_t, Value>>& values,
              std::vector<std::byte>& record) {
    // Memo values wait here until every non-memo value has been encoded. An encoding error or type
    // mismatch then throws before any memo block is appended.
    std::vector<std::pair<std::size_t, const Value*>> memos;
    for (const auto& entry : values) {
      const std::size_t index = entry.first;
      const Value& value = entry.second;
      if (index >= layout_.fields.size()) {
        throw Error("Field number " + std::to_string(index + 1) + " is out of range.");
      }
      const FieldDescriptor& f = layout_.fields[index];
      if (!dbf::IsMemoType(f.type)) {
        dbf::EncodeValue(layout_, f, value, record.data());
        continue;
      }
      if (!value.is_null() && value.kind != ValueKind::kCharacter) {
        throw Error("Data type mismatch.");
      }
      // When a memo field is given twice, only its last value is kept, so only one memo is
      // appended for it.
      std::erase_if(memos, [index](const auto& m) { return m.first == index; });
      memos.emplace_back(index, &value);
    }
    for (const auto& [index, value] : memos) {
      const FieldDescriptor& f = layout_.fields[index];
      if (value->is_null()) {
        // Null goes into the memo field's null bit, with blank bytes.
        dbf::EncodeBlank(layout_, f, record.data(), true);
      } else if (value->text.empty()) {
        // Empty text is stored as block 0, and no memo blocks are written.
        dbf::EncodeMemoBlock(layout_, f, 0, record.data());
      } else {
        const std::uint32_t block = Memo().Append(value->text, dbf::MemoBlockTypeOf(f.type));
        dbf::EncodeMemoBlock(layout_, f, block, record.data());
      }
    }
  }

  void UnlockRecord(std::uint32_t index) { file_->Unlock(dbf::RecordLockOffset(index), 1); }

  // The date is a header write: it takes the header lock, but only when free at once. A
  // program holding it is appending and writes the header (and its date) itself.
  void Stamp() {
    // TryLock does not wait: a program holding the header lock is appending and writes the date
    // itself.
    if (!file_->TryLock(dbf::kHeaderLockOffset, 1, platform::LockMode::kExclusive)) return;
    // The handle releases the header lock even if the write throws.
    const dbf::LockHandle lock([this] { file_->Unlock(dbf::kHeaderLockOffset, 1); });
    std::byte date[3];
    dbf::StoreUpdateDate(date, layout_.format, clock_->Now().DatePart());
    file_->WriteAt(1, date);
  }

  std::string name_;
  std::unique_ptr<platform::SharedFile> file_;
  bool writable_;
  Clock* clock_;
  Layout layout_;
  std::uint32_t record_count_ = 0;
  // Must stay ascending, since LockRecords' set_difference and merge rely on it.
  std::vector<std::uint32_t> held_;  // records this table holds locked, ascending
  std::string memo_name_;
  std::unique_ptr<MemoFile> memo_;
};

// Checked before any file is opened, so a missing clock fails without side effects.
void CheckClock(bool writable, const Clock* clock) {
  if (writable && clock == nullptr) {
    throw std::invalid_argument("a table opened for writing needs a clock");
  }
}

}  // namespace

std::unique_ptr<Table> OpenTable(const std::string& folder, std::string_view name, bool writable,
                                 Clock* clock) {
  CheckClock(writable, clock);
  const std::string file_name = std::string(name) + ".dbf";
  // A table is a file of the folder itself, never a path leading elsewhere.
  const bool plain =
      !name.empty() && name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
  const auto path = plain ? platform::FindFileNoCase(folder, file_name) : std::nullopt;
  if (!path) throw Error("File '" + file_name + "' does not exist.");
  auto file = platform::OpenSharedFile(*path, writable);
  // The lambda captures by reference; it is called only inside the DbfTable constructor, while
  // folder and name are still alive. The memo file is opened with the table's writable mode.
  const MemoOpener memo = [&](MemoKind kind, std::string& memo_name) {
    memo_name = std::string(name) + (kind == MemoKind::kDbt ? ".dbt" : ".fpt");
    const auto memo_path = platform::FindFileNoCase(folder, memo_name);
    return memo_path ? platform::OpenSharedFile(*memo_path, writable) : nullptr;
  };
  return std::make_unique<DbfTable>(file_name, std::move(file), memo, writable, clock);
}

std::unique_ptr<Table> OpenTableFiles(std::string name, std::unique_ptr<platform::SharedFile> dbf,
                                      std::unique_ptr<platform::SharedFile> memo, bool writable,
                                      Clock* clock) {
  CheckClock(writable, clock);
  // Called at most once, by the constructor, so moving `memo` out is done once. Without a dot
  // rfind gives npos and the whole name is kept; "visits.dbf" gives "visits.fpt".
  const MemoOpener opener = [&](MemoKind kind, std::string& memo_name) {
    const auto dot = name.rfind('.');
    memo_name = name.substr(0, dot) + (kind == MemoKind::kDbt ? ".dbt" : ".fpt");
    return std::move(memo);
  };
  return std::make_unique<DbfTable>(name, std::move(dbf), opener, writable, clock);
}

}  // namespace vel::db
