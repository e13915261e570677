// The structural compound index of a table (name.cdx beside name.dbf): its tags, the key of a
// record or a value in each tag, seeks, and keeping every tag exact when a record changes.
//
// For seeks (the API other parts of the engine use):
//   auto index = StructuralIndex::Open(path, table);
//   const Tag* tag = index->FindTag("SLOT");
//   std::string key = index->KeyOfValue(*tag, Value::Character("20241230..."));
//   for (TagCursor c = index->Seek(*tag, key); c.valid(); c.Next()) { c.key(); c.record(); }
// Entries are in ascending (key bytes, record number) order, also in DESCENDING tags; a seek
// for a prefix compares the first bytes of c.key() itself. Entries may name deleted records.
//
// Keeping tags exact (used by IndexedTable): PlanChange works out, before a record is
// written, which entries each tag loses and gains; it first checks that every tag holds the
// record's current key where it should (the self-check) and that no candidate tag would get a
// second entry for a key, and fails otherwise, having changed nothing. The planned changes
// are made in memory; Commit writes them and raises the change counter, Discard drops them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/cdx/cdx_file.h"
#include "database/cdx/collation.h"
#include "database/cdx/key_expression.h"
#include "database/cdx/tag_tree.h"
#include "database/dbf/table.h"
#include "platform/files.h"

namespace vel::db::cdx {

// Tag header option bits.
inline constexpr std::uint8_t kUnique = 0x01;
inline constexpr std::uint8_t kNullableKey = 0x02;
inline constexpr std::uint8_t kCandidate = 0x04;
inline constexpr std::uint8_t kHasFor = 0x08;
inline constexpr std::uint8_t kBitmapSignature = 5;

class Tag {
 public:
  const std::string& name() const { return name_; }
  std::uint32_t header() const { return header_; }
  std::uint32_t key_length() const { return key_length_; }
  std::uint8_t options() const { return options_; }
  std::uint8_t signature() const { return signature_; }
  bool unique() const { return (options_ & kUnique) != 0; }
  bool candidate() const { return (options_ & kCandidate) != 0; }
  bool nullable() const { return (options_ & kNullableKey) != 0; }
  bool descending() const { return descending_; }
  bool bitmap() const { return signature_ == kBitmapSignature; }
  // "MACHINE" for byte order.
  const std::string& collation() const { return collation_; }
  const std::string& key_text() const { return key_text_; }
  const std::string& for_text() const { return for_text_; }  // empty: no FOR
  // The byte that pads keys (and that leaves drop): blank for MACHINE character keys, else 0.
  char pad() const { return pad_; }
  // Why the engine cannot keep this tag exact; empty when it can.
  const std::string& problem() const { return problem_; }
  // What the key expression yields, when known.
  std::optional<ValueKind> kind() const { return key_ ? key_->kind() : std::nullopt; }

 private:
  friend class StructuralIndex;
  std::string name_;
  std::uint32_t header_ = 0;
  std::uint32_t key_length_ = 0;
  std::uint8_t options_ = 0;
  std::uint8_t signature_ = 0;
  bool descending_ = false;
  std::string collation_;
  const CollationTable* collation_table_ = nullptr;
  std::string key_text_;
  std::string for_text_;
  char pad_ = ' ';
  std::string problem_;
  std::unique_ptr<KeyExpression> key_;
  std::unique_ptr<KeyExpression> for_;
};

// A position in a tag: walks the entries from a seek to the end, leaf by leaf.
class TagCursor {
 public:
  TagCursor(TagTree tree, Node leaf, std::size_t position);
  bool valid() const { return position_ < leaf_.entries.size(); }
  const std::string& key() const { return leaf_.entries[position_].key; }
  std::uint32_t record() const { return leaf_.entries[position_].record; }  // 1-based
  void Next();

 private:
  void Settle();
  TagTree tree_;
  Node leaf_;
  std::size_t position_;
  std::size_t leaves_ = 0;
};

// One tag's planned change for one record.
struct TagChange {
  std::size_t tag = 0;
  std::optional<std::string> remove;  // the stored key to take out
  std::optional<std::string> insert;  // the key to put in
};

class StructuralIndex {
 public:
  // Opens the index at `path` for `table` (whose fields the expressions name).
  static std::unique_ptr<StructuralIndex> Open(const std::string& path, std::string name,
                                               Table& table, bool writable);
  static std::unique_ptr<StructuralIndex> Open(std::unique_ptr<platform::SharedFile> file,
                                               std::string name, Table& table);

  const std::string& name() const { return file_->name(); }
  const std::vector<std::unique_ptr<Tag>>& tags() const { return tags_; }
  const Tag* FindTag(std::string_view name) const;
  CdxFile& file() { return *file_; }
  TagTree Tree(const Tag& tag) {
    return TagTree(*file_, tag.header(), tag.key_length(), tag.pad());
  }

  // Re-reads the header: when another program changed the file, cached pages are dropped.
  void Refresh() { file_->Refresh(); }

  // The key of `value` in `tag`, as a seek needs it (texts padded or cut to the key length).
  // Fails when the value's kind does not fit the tag.
  std::string KeyOfValue(const Tag& tag, const Value& value) const;
  // The key of a raw record in `tag`, or nothing when the tag's FOR excludes it. The tag must
  // have compiled (see Tag::problem).
  std::optional<std::string> KeyOfRecord(const Tag& tag, std::span<const std::byte> record);

  TagCursor Seek(const Tag& tag, std::string_view key);
  TagCursor First(const Tag& tag);
  // The records whose bit is set in a bitmap tag (its first page only).
  std::vector<std::uint32_t> BitmapRecords(const Tag& tag);

  // The first tag the engine cannot keep exact, as "tag NAME: reason"; empty when none.
  std::string WriteProblem() const;

  // Plans (in memory) the change of record `record` (1-based) from `before` (empty: a new
  // record) to `after`. See the header comment.
  void PlanChange(std::uint32_t record, std::span<const std::byte> before,
                  std::span<const std::byte> after);
  void Commit() { file_->Commit(); }
  void Discard() { file_->Discard(); }

 private:
  StructuralIndex(std::unique_ptr<CdxFile> file, Table& table);
  void LoadTags();
  void JudgeTag(Tag& tag);
  std::string KeyOfDatum(const Tag& tag, const sql::Datum& datum, bool is_null) const;
  // The stored key of (key, record) in a datetime tag when VFP's own key is one unit off.
  std::optional<std::string> FindNear(const Tag& tag, const std::string& key, std::uint32_t record);

  std::unique_ptr<CdxFile> file_;
  Table& table_;
  std::vector<std::unique_ptr<Tag>> tags_;
  sql::Scratch scratch_;
};

// The 8 bytes that order a double as its value: big-endian, sign flipped (all bits of a
// negative number inverted).
std::string DoubleKey(double value);
// The 4-byte key of an integer: big-endian value + 0x80000000.
std::string IntegerKey(std::int32_t value);
// The day number the desk engine counts dates in (Julian day; 2000-01-01 is 2451545).
double JulianDay(std::int64_t days_since_1970);

// What a new tag needs (for building new indexes: fixtures, tools, tests).
struct TagSpec {
  std::string name;
  std::string key;
  std::string filter;     // FOR; empty: none
  std::string collation;  // empty: MACHINE
  bool unique = false;
  bool candidate = false;
  bool descending = false;
};

// Writes a new structural index for the table at `dbf_path` (name.cdx beside it, which must
// not exist) holding `tags` built from the table's records, and sets the table's flag for it.
void CreateStructuralIndex(const std::string& dbf_path, const std::vector<TagSpec>& tags);

}  // namespace vel::db::cdx
