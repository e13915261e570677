/*
 * TableWriter builds a new table file from scratch. The constructor writes a header with a record
 * count of zero and, when the layout has memo fields, creates the memo file beside it. Each append
 * copies a prebuilt blank record into an in-memory buffer and encodes the given values over it;
 * the buffer is written after the records already on disk once it reaches the threshold. Memo text
 * goes to the memo file as each record is appended, while the record that points to it waits in
 * the buffer. Finish adds the end-of-file byte, flushes, and patches the record count into the
 * header; the destructor calls it if the caller did not.
 */
#include "database/dbf/table_writer.h"

#include <algorithm>
#include <cctype>

#include "core/cp1251.h"
#include "core/error.h"
#include "database/dbf/bytes.h"
#include "database/dbf/field_codec.h"
#include "database/dbf/layout.h"
#include "database/dbf/memo_file.h"

namespace vel::db {

namespace {

// Flush threshold of 1 MiB (1048576 bytes). The buffer reserves this plus one record, so the
// insert that crosses the threshold never reallocates.
constexpr std::size_t kBufferSize = 1 << 20;

// The extension is cut only when its dot comes after the last slash. "data/M2401.DBF" with kDbt
// gives "data/M2401.DBT", while "a.b/t" gives "a.b/t.dbt", leaving the folder name whole.
std::string MemoPath(const std::string& path, dbf::MemoKind kind) {
  const auto slash = path.find_last_of("/\\");
  const auto dot = path.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string base = has_extension ? path.substr(0, dot) : path;
  // Keep the letter case of the table's own extension (M2401.DBF -> M2401.FPT).
  const bool upper = has_extension && path.size() > dot + 1 &&
                     std::isupper(static_cast<unsigned char>(path[dot + 1]));
  std::string extension = kind == dbf::MemoKind::kDbt ? ".dbt" : ".fpt";
  if (upper) extension = cp1251::Upper(extension);
  return base + extension;
}

// The text after the last forward or back slash, or the whole path when there is none; MemoFile
// gets this as its name.
std::string FileName(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TableWriter::TableWriter(const std::string& path, TableFormat format,
                         const std::vector<FieldSpec>& fields, Date last_update,
                         std::uint8_t code_page)
    : path_(path),
      layout_(std::make_unique<dbf::Layout>(dbf::BuildLayout(format, fields, code_page))),
      last_update_(last_update) {
  // The header starts with a count of 0; only Finish writes the real count at offset 4.
  const auto header = dbf::EncodeHeader(*layout_, last_update_, 0);
  file_ = platform::CreateNewFile(path);
  file_->WriteAt(0, header);
  if (layout_->has_memo_fields) {
    const std::string memo_path = MemoPath(path, layout_->memo_kind());
    auto memo = platform::CreateNewFile(memo_path);
    std::string memo_header = dbf::MemoFile::NewHeader(layout_->memo_kind());
    memo->WriteAt(0, std::as_bytes(std::span(memo_header.data(), memo_header.size())));
    memo_ =
        std::make_unique<dbf::MemoFile>(std::move(memo), layout_->memo_kind(), FileName(memo_path));
  }
  // Template copied at the start of every record: the live flag, then each field's blank encoding,
  // null where the field is nullable. Trailing fields with no value keep this form.
  blank_.assign(layout_->record_length, std::byte{0});
  blank_[0] = dbf::kLiveFlag;
  for (const auto& f : layout_->fields) {
    dbf::EncodeBlank(*layout_, f, blank_.data(), f.nullable);
  }
  buffer_.reserve(kBufferSize + layout_->record_length);
}

TableWriter::~TableWriter() {
  if (finished_) return;
  try {
    Finish();
  } catch (...) {
    // A destructor must not throw; the caller who cares calls Finish.
  }
}

const std::vector<FieldDescriptor>& TableWriter::fields() const { return layout_->fields; }

// Linear search comparing names without regard to case; returns the first match.
std::optional<std::size_t> TableWriter::FindField(std::string_view name) const {
  for (std::size_t i = 0; i < layout_->fields.size(); ++i) {
    if (cp1251::EqualsNoCase(layout_->fields[i].name, name)) return i;
  }
  return std::nullopt;
}

void TableWriter::Append(std::span<const Value> values) { AppendRecord(values, false); }

void TableWriter::AppendDeleted(std::span<const Value> values) { AppendRecord(values, true); }

void TableWriter::AppendRecord(std::span<const Value> values, bool deleted) {
  if (finished_) throw Error("The table writer is finished.");
  if (values.size() > layout_->fields.size()) throw Error("Too many values for the table.");
  // The header keeps the count in 32 bits, so UINT32_MAX records is the limit.
  if (count_ == UINT32_MAX) throw Error("The table is full.");
  // Offset of the new record in the buffer, kept so that a failed encoding can cut the record back
  // off.
  const std::size_t start = buffer_.size();
  buffer_.insert(buffer_.end(), blank_.begin(), blank_.end());
  std::byte* record = buffer_.data() + start;
  try {
    for (std::size_t i = 0; i < values.size(); ++i) {
      const FieldDescriptor& f = layout_->fields[i];
      if (!dbf::IsMemoType(f.type)) {
        dbf::EncodeValue(*layout_, f, values[i], record);
      } else if (values[i].is_null()) {
        dbf::EncodeBlank(*layout_, f, record, true);
      } else if (values[i].kind != ValueKind::kCharacter) {
        throw Error("Data type mismatch.");
      } else if (!values[i].text.empty()) {
        // The memo text is written to the memo file now; only the returned block number goes into
        // the record.
        const std::uint32_t block = memo_->Append(values[i].text, dbf::MemoBlockTypeOf(f.type));
        dbf::EncodeMemoBlock(*layout_, f, block, record);
      } else {
        // Empty text stores block 0 and writes nothing to the memo file.
        dbf::EncodeMemoBlock(*layout_, f, 0, record);
      }
    }
  } catch (...) {
    // Drops the partly encoded record, so the buffer holds only whole records and count_ stays
    // unchanged.
    buffer_.resize(start);
    throw;
  }
  // The deleted flag is set only after every value has been encoded.
  if (deleted) record[0] = dbf::kDeletedFlag;
  ++count_;
  if (buffer_.size() >= kBufferSize) Flush();
}

void TableWriter::Flush() {
  if (buffer_.empty()) return;
  // Records begin right after the header. written_ counts the bytes flushed so far, so each flush
  // continues where the last one ended.
  file_->WriteAt(layout_->header_length + written_, buffer_);
  written_ += buffer_.size();
  buffer_.clear();
}

void TableWriter::Finish() {
  if (finished_) return;
  // Set before any write, so if a write throws, the destructor does not try again.
  finished_ = true;
  buffer_.push_back(dbf::kEndOfFile);
  Flush();
  std::byte count[4];
  // Little-endian count at byte offset 4 of the header.
  dbf::StoreLe32(count, count_);
  file_->WriteAt(4, count);
}

// Makes a table with no records: header, end-of-file mark, count 0, plus the memo file when a
// field needs one.
void CreateTable(const std::string& path, TableFormat format, const std::vector<FieldSpec>& fields,
                 Date last_update, std::uint8_t code_page) {
  TableWriter writer(path, format, fields, last_update, code_page);
  writer.Finish();
}

}  // namespace vel::db
