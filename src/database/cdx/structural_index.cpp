/*
 * Reads a compound index's tag directory, checks each tag against the table's fields, and turns
 * values or raw records into the exact key bytes each tag stores. Open reads the directory tree at
 * offset 0, which maps blank-padded tag names to header offsets, then reads each header, and
 * JudgeTag records the first reason a tag cannot be kept exact. KeyOfRecord and KeyOfValue both
 * end in KeyOfDatum, which encodes numbers as order-preserving doubles or biased integers and
 * prefixes nullable keys. PlanChange checks every tag before touching any tree, then removes and
 * inserts entries in memory, leaving Commit or Discard to the caller. CreateStructuralIndex writes
 * the headers and directory, reopens the file through Open, and fills each tag from every record.
 */
#include "database/cdx/structural_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "core/error.h"
#include "database/dbf/bytes.h"

namespace vel::db::cdx {

namespace {

using dbf::LoadLe16;
using dbf::LoadLe32;

// Each header, including the directory's at offset 0, spans this many bytes, so tag i of a new
// file sits at kHeaderSize * (i + 1).
constexpr std::uint32_t kHeaderSize = 1024;
constexpr std::uint32_t kTagNameLength = 10;
constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr double kJulianDayOf1970 = 2440588;

// Trailing NUL bytes are dropped along with the pad, so "AB" followed by any mix of pad and NUL
// bytes becomes "AB".
std::string TrimRight(std::string_view text, char pad) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == pad || text[end - 1] == '\0')) --end;
  return std::string(text.substr(0, end));
}

std::string KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kCharacter:
      return "character";
    case ValueKind::kNumeric:
      return "numeric";
    case ValueKind::kInteger:
      return "integer";
    case ValueKind::kCurrency:
      return "currency";
    case ValueKind::kDate:
      return "date";
    case ValueKind::kDateTime:
      return "datetime";
    case ValueKind::kLogical:
      return "logical";
    default:
      return "null";
  }
}

}  // namespace

// Flipping makes byte order match numeric order: 1.0 (0x3FF0...) gains the top bit and becomes
// 0xBFF0..., while -1.0 (0xBFF0...) is fully inverted to 0x400F..., which sorts below it; 0
// becomes 0x80 followed by seven zero bytes.
std::string DoubleKey(double value) {
  // Without this, -0.0 has its sign bit set and would be inverted to 0x7FFF..., just below the
  // 0x8000... of +0.
  if (value == 0) value = 0;  // -0 orders as +0
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (std::signbit(value)) {
    bits = ~bits;
  } else {
    bits |= std::uint64_t{1} << 63;
  }
  std::string key(8, '\0');
  for (int i = 0; i < 8; ++i)
    key[static_cast<std::size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
  return key;
}

// Adding 0x80000000 with unsigned wraparound makes the bytes sort as the values: -1 gives 7F FF FF
// FF, 0 gives 80 00 00 00, 1 gives 80 00 00 01.
std::string IntegerKey(std::int32_t value) {
  const std::uint32_t v = static_cast<std::uint32_t>(value) + 0x80000000u;
  std::string key(4, '\0');
  for (int i = 0; i < 4; ++i)
    key[static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  return key;
}

// Day 0 since 1970 becomes 2440588.0; dates and datetimes are keyed in these day numbers.
double JulianDay(std::int64_t days_since_1970) {
  return static_cast<double>(days_since_1970) + kJulianDayOf1970;
}

// --- TagCursor ---

TagCursor::TagCursor(TagTree tree, Node leaf, std::size_t position)
    : tree_(tree), leaf_(std::move(leaf)), position_(position) {
  // A position at or past its leaf's end, such as 0 in an empty leaf, is moved on at once, so
  // valid() is false only when no later leaf has an entry left.
  Settle();
}

void TagCursor::Next() {
  // Past the end the cursor stays put, so extra calls change nothing.
  if (!valid()) return;
  ++position_;
  Settle();
}

void TagCursor::Settle() {
  // Empty sibling leaves are skipped by looping. leaves_ counts across the cursor's whole life,
  // not per call.
  while (position_ >= leaf_.entries.size() && leaf_.right != kNoPage) {
    // A loop in damaged sibling links must end: no tree has more leaves than pages.
    if (++leaves_ > 0x800000) throw Error("An index has a loop in its leaves.");
    leaf_ = tree_.Read(leaf_.right);
    if (!leaf_.leaf()) throw Error("An index leaf's sibling is no leaf.");
    position_ = 0;
  }
}

// --- StructuralIndex ---

StructuralIndex::StructuralIndex(std::unique_ptr<CdxFile> file, Table& table)
    : file_(std::move(file)), table_(table) {}

std::unique_ptr<StructuralIndex> StructuralIndex::Open(const std::string& path, std::string name,
                                                       Table& table, bool writable) {
  return Open(platform::OpenSharedFile(path, writable), std::move(name), table);
}

std::unique_ptr<StructuralIndex> StructuralIndex::Open(std::unique_ptr<platform::SharedFile> file,
                                                       std::string name, Table& table) {
  // LoadTags runs before the index is returned, so callers only see tags already read and judged.
  std::unique_ptr<StructuralIndex> index(
      new StructuralIndex(std::make_unique<CdxFile>(std::move(file), std::move(name)), table));
  index->LoadTags();
  return index;
}

void StructuralIndex::LoadTags() {
  const std::vector<std::byte> top = file_->ReadBytes(0, kHeaderSize);
  // The directory is itself a tag tree keyed by tag names, so its header must give the name length
  // at offset 12.
  if (LoadLe16(top.data() + 12) != kTagNameLength) file_->Fail("its tag directory is not one");
  std::vector<NodeEntry> directory;
  TagTree(*file_, 0, kTagNameLength, ' ').Walk([&](const NodeEntry& e) {
    if (directory.size() >= 1000) file_->Fail("its tag directory is too long");
    directory.push_back(e);
  });
  for (const NodeEntry& entry : directory) {
    auto tag = std::make_unique<Tag>();
    // Directory keys are names blank-padded to 10 bytes. The entry's record field holds the tag
    // header's file offset, not a record number.
    tag->name_ = TrimRight(entry.key, ' ');
    tag->header_ = entry.record;
    // Headers are page-aligned; any other offset is taken as damage.
    if (tag->header_ % kPageSize != 0) file_->Fail("tag " + tag->name_ + " has no valid header");
    const std::vector<std::byte> h = file_->ReadBytes(tag->header_, kHeaderSize);
    tag->key_length_ = LoadLe16(h.data() + 12);
    // 241 leaves room for a 240-byte key, the most CreateStructuralIndex builds, plus the nullable
    // prefix byte.
    if (tag->key_length_ < 1 || tag->key_length_ > 241) {
      file_->Fail("tag " + tag->name_ + " has an invalid key length");
    }
    tag->options_ = std::to_integer<std::uint8_t>(h[14]);
    tag->signature_ = std::to_integer<std::uint8_t>(h[15]);
    tag->collation_ =
        TrimRight(std::string_view(reinterpret_cast<const char*>(h.data() + 494), 8), '\0');
    // Whatever name IsMachineCollation accepts becomes "MACHINE", the one spelling JudgeTag tests.
    if (IsMachineCollation(tag->collation_)) tag->collation_ = "MACHINE";
    tag->descending_ = LoadLe16(h.data() + 502) == 1;
    // Reads an expression from the pool that starts one page into the header. It takes a 16-bit
    // pool offset and a length that counts the terminating NUL, so a length of 0 or 1 means no
    // expression. The text is cut again at any earlier NUL.
    const auto text = [&](std::size_t offset_at, std::size_t length_at) {
      const std::uint32_t offset = LoadLe16(h.data() + offset_at);
      const std::uint32_t length = LoadLe16(h.data() + length_at);
      if (length <= 1) return std::string();
      if (offset + length > kPageSize)
        file_->Fail("tag " + tag->name_ + " has an invalid expression");
      const char* pool = reinterpret_cast<const char*>(h.data() + kPageSize);
      std::string s(pool + offset, length - 1);
      return s.substr(0, std::min(s.size(), s.find('\0')));
    };
    // The key's offset and length sit at 508 and 510 and the FOR's at 504 and 506. TagHeader
    // writes the same layout, with the FOR text placed right after the key's NUL.
    tag->key_text_ = text(508, 510);
    tag->for_text_ = text(504, 506);
    // JudgeTag reads the name, signature, collation and both texts, so it runs last.
    JudgeTag(*tag);
    tags_.push_back(std::move(tag));
  }
}

void StructuralIndex::JudgeTag(Tag& tag) {
  std::string problem;
  // Only the first problem is kept, so the order of the checks below decides which reason
  // WriteProblem and the errors report.
  const auto note = [&](const std::string& why) {
    if (problem.empty()) problem = why;
  };
  const bool machine = tag.collation_ == "MACHINE";
  if (!machine) {
    tag.collation_table_ = FindCollation(tag.collation_);
    if (tag.collation_table_ == nullptr) note("its collation " + tag.collation_ + " is not known");
  }
  if (tag.bitmap()) note("it is a bitmap tag, whose layout beyond one page is not known");
  // Bitmap tags were noted just above, so only signatures other than 1, 2 and the bitmap one get
  // this reason.
  if (tag.signature_ != 1 && tag.signature_ != 2 && !tag.bitmap()) {
    note("its signature " + std::to_string(tag.signature_) + " is not known");
  }
  tag.key_ = std::make_unique<KeyExpression>(tag.key_text_, table_.fields());
  if (!tag.key_->problem().empty()) note("its key " + tag.key_text_ + ": " + tag.key_->problem());
  if (!tag.for_text_.empty()) {
    tag.for_ = std::make_unique<KeyExpression>(tag.for_text_, table_.fields());
    if (!tag.for_->problem().empty()) note("its FOR " + tag.for_text_ + ": " + tag.for_->problem());
    // The FOR must be logical only when it compiled and reports a kind.
    if (tag.for_->compiled() && tag.for_->kind() && *tag.for_->kind() != ValueKind::kLogical) {
      note("its FOR is not logical");
    }
  }
  const auto kind = tag.key_->kind();
  // Only MACHINE character keys are padded with blanks. Collated character keys and all binary
  // keys pad with zero bytes, the byte TagTree then drops from leaves.
  tag.pad_ = kind == ValueKind::kCharacter && machine ? ' ' : '\0';
  if (!kind) {
    // Character keys are blank-padded; guess so for a key that does not compile.
    if (machine && !tag.key_->compiled()) tag.pad_ = ' ';
    note("the type of its key cannot be told");
  } else {
    // These are the key bytes after the nullable prefix. A nullable integer tag of key length 5
    // has data 4, which fits; with length 6 it has 5, which does not.
    const std::uint32_t data = tag.key_length_ - (tag.nullable() ? 1 : 0);
    bool fits = true;
    switch (*kind) {
      case ValueKind::kCharacter:
        fits = data >= 1;
        break;
      case ValueKind::kInteger:
        // 4 bytes hold an IntegerKey and 8 a DoubleKey, as KeyOfDatum builds them.
        fits = data == 4 || data == 8;
        break;
      case ValueKind::kNumeric:
      case ValueKind::kDate:
      case ValueKind::kDateTime:
        fits = data == 8;
        break;
      case ValueKind::kLogical:
        fits = data == 1;
        break;
      // fits stays true, so currency gets only this reason and not the length one.
      case ValueKind::kCurrency:
        note("the key form of currency values is not known");
        break;
      default:
        note("its key type is not known");
        break;
    }
    if (!fits) {
      note("its key length " + std::to_string(tag.key_length_) + " does not fit a " +
           KindName(*kind) + " key");
    }
  }
  tag.problem_ = problem;
}

// The sought name is uppercased in ASCII and compared byte for byte with the stored name, so
// "slot" finds a tag stored as "SLOT". Lengths must match exactly, because TrimRight stripped the
// padding.
const Tag* StructuralIndex::FindTag(std::string_view name) const {
  for (const auto& tag : tags_) {
    if (tag->name_.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      const char a = tag->name_[i];
      const char b = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
      same = a == b;
    }
    if (same) return tag.get();
  }
  return nullptr;
}

// A null key is key_length zero bytes, the nullable prefix included. A non-null value in a
// nullable tag gets 0x80 in front, so nulls sort before every value.
std::string StructuralIndex::KeyOfDatum(const Tag& tag, const sql::Datum& d, bool is_null) const {
  if (is_null || d.is_null()) return std::string(tag.key_length_, '\0');
  const std::uint32_t data = tag.key_length_ - (tag.nullable() ? 1 : 0);
  std::string key;
  switch (d.kind) {
    case ValueKind::kCharacter:
      // Collated text goes through the collation table at data bytes. MACHINE text is cut or
      // blank-padded, so "AB" in a 5-byte key becomes "AB" plus three blanks.
      if (tag.collation_table_ != nullptr) {
        key = CollatedKey(*tag.collation_table_, d.text, data);
      } else {
        key = std::string(d.text.substr(0, data));
        key.resize(data, ' ');
      }
      break;
    case ValueKind::kInteger:
      // A 4-byte integer tag holds IntegerKey, and values outside int32 raise an error there.
      // Other widths key the integer as a double.
      if (data == 4) {
        if (d.integer < INT32_MIN || d.integer > INT32_MAX) {
          throw Error("The value does not fit tag " + tag.name_ + ".");
        }
        key = IntegerKey(static_cast<std::int32_t>(d.integer));
      } else {
        key = DoubleKey(static_cast<double>(d.integer));
      }
      break;
    case ValueKind::kNumeric:
      key = DoubleKey(d.number);
      break;
    case ValueKind::kDate:
      // Dates arrive as days since 1970 and key as Julian day doubles.
      key = DoubleKey(JulianDay(d.integer));
      break;
    case ValueKind::kDateTime: {
      // Floor division: -1 ms gives days -1 and ms 86399999, not days 0 and ms -1, so times before
      // 1970 land on the right day.
      std::int64_t days = d.integer / kMsPerDay;
      std::int64_t ms = d.integer % kMsPerDay;
      if (ms < 0) {
        ms += kMsPerDay;
        --days;
      }
      // The desk engine keeps whole seconds: day + seconds / 86400, in doubles.
      const auto seconds = static_cast<double>((ms + 500) / 1000);
      key = DoubleKey(JulianDay(days) + seconds / 86400.0);
      break;
    }
    case ValueKind::kLogical:
      key = d.logical ? "T" : "F";
      break;
    default:
      throw Error("A " + KindName(d.kind) + " value has no key form in tag " + tag.name_ + ".");
  }
  // For example, a numeric value in a 4-byte integer tag yields an 8-byte DoubleKey and fails
  // here.
  if (key.size() != data) {
    throw Error("A " + KindName(d.kind) + " value does not fit tag " + tag.name_ + ".");
  }
  return tag.nullable() ? "\x80" + key : key;
}

namespace {

bool IsNumberKind(ValueKind kind) {
  return kind == ValueKind::kNumeric || kind == ValueKind::kInteger || kind == ValueKind::kCurrency;
}

}  // namespace

std::string StructuralIndex::KeyOfValue(const Tag& tag, const Value& value) const {
  const auto kind = tag.kind();
  if (!kind) throw Error("Tag " + tag.name_ + " cannot be evaluated: " + tag.problem_ + ".");
  // Null passes the kind check, and numeric, integer and currency values may key each other's
  // tags. KeyOfDatum still encodes by the value's own kind, so its length check can reject them.
  if (!value.is_null() && value.kind != *kind &&
      !(IsNumberKind(value.kind) && IsNumberKind(*kind))) {
    throw Error("Data type mismatch.");
  }
  return KeyOfDatum(tag, sql::ViewOf(value), value.is_null());
}

std::optional<std::string> StructuralIndex::KeyOfRecord(const Tag& tag,
                                                        std::span<const std::byte> record) {
  if (!tag.key_ || !tag.key_->compiled() || (tag.for_ && !tag.for_->compiled())) {
    throw Error("Tag " + tag.name_ + " cannot be evaluated: " + tag.problem_ + ".");
  }
  // scratch_ is shared by every evaluation, so it is reset before this record's FOR and key run.
  scratch_.Reset();
  // A FOR that is not true leaves the record out of the tag, shown by nullopt.
  if (tag.for_ && !tag.for_->Evaluate(table_, record, scratch_).is_true()) return std::nullopt;
  // When the key is one bare field, that field is decoded directly instead of evaluating the
  // expression.
  const int field = tag.key_->bare_field();
  if (field >= 0) {
    const auto f = static_cast<std::size_t>(field);
    if (table_.IsNull(record, f)) return std::string(tag.key_length_, '\0');
    const Value value = table_.Decode(record, f);
    const FieldType type = table_.fields()[f].type;
    // The Numeric 0 datum keys as DoubleKey(0.0) without JulianDay, which is the day 0 a blank
    // date keys as.
    if (value.is_null() && (type == FieldType::kDate || type == FieldType::kDateTime)) {
      // A blank date is day 0 to the desk engine, not null.
      return KeyOfDatum(tag, sql::Datum::Numeric(0), false);
    }
    return KeyOfDatum(tag, sql::ViewOf(value), value.is_null());
  }
  const sql::Datum d = tag.key_->Evaluate(table_, record, scratch_);
  return KeyOfDatum(tag, d, d.is_null());
}

TagCursor StructuralIndex::Seek(const Tag& tag, std::string_view key) {
  TagTree tree = Tree(tag);
  // The position may equal the leaf's size; the cursor's constructor then moves on to the next
  // leaf.
  auto [leaf, position] = tree.Seek(key, 0);
  return TagCursor(tree, std::move(leaf), position);
}

TagCursor StructuralIndex::First(const Tag& tag) {
  TagTree tree = Tree(tag);
  // Starts at the first leaf's index 0; the cursor skips the leaf if it is empty.
  Node leaf = tree.Read(tree.FirstLeaf());
  return TagCursor(tree, std::move(leaf), 0);
}

std::vector<std::uint32_t> StructuralIndex::BitmapRecords(const Tag& tag) {
  // Only the root page is read. Offset 2 holds a 16-bit count, and record n is bit n % 8 of byte
  // 16 + n / 8, so record 10 is bit 2 of byte 17. Records run from 1 to count - 1 and stop at the
  // page end.
  const std::uint32_t root = Tree(tag).root();
  const std::vector<std::byte> page = file_->ReadBytes(root, kPageSize);
  const std::uint32_t count = LoadLe16(page.data() + 2);
  std::vector<std::uint32_t> records;
  for (std::uint32_t n = 1; n < count && 16 + n / 8 < kPageSize; ++n) {
    if ((std::to_integer<unsigned>(page[16 + n / 8]) >> (n % 8)) & 1u) records.push_back(n);
  }
  return records;
}

// Tags are checked in the order LoadTags read them from the directory.
std::string StructuralIndex::WriteProblem() const {
  for (const auto& tag : tags_) {
    if (!tag->problem_.empty()) return "tag " + tag->name_ + ": " + tag->problem_;
  }
  return {};
}

std::optional<std::string> StructuralIndex::FindNear(const Tag& tag, const std::string& key,
                                                     std::uint32_t record) {
  const std::size_t prefix = tag.nullable() ? 1 : 0;
  // Only datetime keys of prefix plus 8 bytes are searched; others return nothing.
  if (key.size() != prefix + 8 || tag.kind() != ValueKind::kDateTime) return std::nullopt;
  // Reverses DoubleKey: a set top bit marks a non-negative value and is cleared; otherwise every
  // bit is inverted back.
  const auto decode = [&](const std::string& k) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i)
      bits = (bits << 8) | static_cast<unsigned char>(k[prefix + i]);
    bits = (bits >> 63) != 0 ? bits & ~(std::uint64_t{1} << 63) : ~bits;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  };
  const double center = decode(key);
  // Half a second in day units, so the window spans one second around center.
  const double half_second = 0.5 / 86400.0;
  // The nullable prefix byte is kept so the seek stays among non-null entries.
  std::string low = key.substr(0, prefix) + DoubleKey(center - half_second);
  for (TagCursor c = Seek(tag, low); c.valid(); c.Next()) {
    // The walk ends at a key of another length or prefix, or once its value passes the window.
    if (c.key().size() != key.size() || c.key().compare(0, prefix, key, 0, prefix) != 0) break;
    if (decode(c.key()) > center + half_second) break;
    // The stored key is returned rather than the computed one, so PlanChange removes exactly what
    // the tree holds.
    if (c.record() == record) return c.key();
  }
  return std::nullopt;
}

void StructuralIndex::PlanChange(std::uint32_t record, std::span<const std::byte> before,
                                 std::span<const std::byte> after) {
  // A tag the engine cannot keep exact blocks every change to the table, before anything is
  // planned.
  const std::string problem = WriteProblem();
  if (!problem.empty()) {
    throw Error("The table of index '" + name() +
                "' cannot be changed: the engine cannot keep its " + problem + ".");
  }
  // Refreshing first makes Contains and FindKey below see another program's writes instead of
  // dropped cached pages.
  file_->Refresh();
  std::vector<TagChange> changes;
  for (std::size_t i = 0; i < tags_.size(); ++i) {
    const Tag& tag = *tags_[i];
    TagTree tree = Tree(tag);
    std::optional<std::string> old_key;
    std::optional<std::string> stored;
    if (!before.empty()) {
      old_key = KeyOfRecord(tag, before);
      if (old_key) {
        // This is the self-check: the old key must be stored for this record. A datetime key may
        // differ from the stored one within a second, which FindNear resolves. A unique tag may
        // lack the entry, since building keeps one record per key, so only other tags fail here.
        if (tree.Contains(*old_key, record)) {
          stored = old_key;
        } else if (auto near = FindNear(tag, *old_key, record)) {
          stored = near;
        } else if (!tag.unique()) {
          throw Error("Index tag " + tag.name_ + " of '" + name() + "' does not hold record " +
                      std::to_string(record) +
                      " under the key the engine computes; nothing was written.");
        }
      }
    }
    std::optional<std::string> new_key = KeyOfRecord(tag, after);
    // Equal keys, including a record that the FOR excludes both before and after, need no change
    // in this tag.
    if (old_key == new_key) continue;
    // A candidate key held by another record is refused; the same record already holding it
    // passes.
    if (new_key && tag.candidate()) {
      const auto holder = tree.FindKey(*new_key);
      if (holder && *holder != record) {
        throw Error("Uniqueness of index " + tag.name_ + " is violated.");
      }
    }
    TagChange change;
    change.tag = i;
    change.remove = stored;
    change.insert = new_key;
    changes.push_back(std::move(change));
  }
  // All checks happen above, so an error there leaves the trees untouched. Failures while changing
  // trees are dropped by Discard before rethrowing.
  try {
    for (const TagChange& change : changes) {
      const Tag& tag = *tags_[change.tag];
      TagTree tree = Tree(tag);
      // Removal is skipped when no stored entry was found, which only a unique tag allows.
      if (change.remove) tree.Remove(*change.remove, record);
      if (change.insert) {
        // A unique tag keeps one entry per key, so a key already present is not added again.
        if (tag.unique() && tree.FindKey(*change.insert)) continue;
        tree.Insert(*change.insert, record);
      }
    }
  } catch (...) {
    file_->Discard();
    throw;
  }
}

// --- Building a new index ---

namespace {

void Put16(std::vector<std::byte>& b, std::size_t at, std::uint32_t v) {
  dbf::StoreLe16(b.data() + at, static_cast<std::uint16_t>(v));
}

// Builds one header with root 0, which callers overwrite after building the tree. The key text
// goes at pool offset 0 and the filter right after the key's NUL, so key "A" and filter "B" give
// offsets 0 and 2 and lengths 2 and 2.
std::vector<std::byte> TagHeader(std::uint32_t key_length, std::uint8_t options,
                                 std::uint8_t signature, std::string_view collation,
                                 bool descending, std::string_view key, std::string_view filter) {
  std::vector<std::byte> h(kHeaderSize);
  dbf::StoreLe32(h.data(), 0);
  Put16(h, 12, key_length);
  h[14] = static_cast<std::byte>(options);
  h[15] = static_cast<std::byte>(signature);
  for (std::size_t i = 0; i < collation.size() && i < 8; ++i) h[494 + i] = dbf::Byte(collation[i]);
  Put16(h, 502, descending ? 1 : 0);
  // Both texts plus their two NULs must fit the pool; the zero-filled vector supplies the NULs.
  if (key.size() + filter.size() + 2 > kPageSize) throw Error("A tag's expressions are too long.");
  Put16(h, 504, static_cast<std::uint32_t>(key.size() + 1));
  Put16(h, 506, static_cast<std::uint32_t>(filter.size() + 1));
  Put16(h, 508, 0);
  Put16(h, 510, static_cast<std::uint32_t>(key.size() + 1));
  std::memcpy(h.data() + kPageSize, key.data(), key.size());
  std::memcpy(h.data() + kPageSize + key.size() + 1, filter.data(), filter.size());
  return h;
}

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

}  // namespace

// "data/orders.dbf" gives folder "data", base "orders" and "data/orders.cdx". A bare "orders.dbf"
// uses folder "." and writes "orders.cdx".
void CreateStructuralIndex(const std::string& dbf_path, const std::vector<TagSpec>& specs) {
  const std::size_t slash = dbf_path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "." : dbf_path.substr(0, slash);
  std::string base = slash == std::string::npos ? dbf_path : dbf_path.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  const std::string cdx_path = (slash == std::string::npos ? "" : folder + "/") + base + ".cdx";
  std::unique_ptr<Table> table = OpenTable(folder, base, false);

  // Names are uppercased so FindTag's uppercased lookup matches, and limited to 1..10 bytes for
  // the blank-padded directory keys. Sorting by name gives the directory its key order.
  std::vector<TagSpec> sorted = specs;
  for (TagSpec& s : sorted) {
    s.name = UpperAscii(s.name);
    if (s.name.empty() || s.name.size() > kTagNameLength) throw Error("Invalid tag name.");
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const TagSpec& a, const TagSpec& b) { return a.name < b.name; });

  std::vector<std::byte> first;
  // Character key widths come from the first record's evaluated key, so a table with no records
  // cannot get character tags.
  if (table->record_count() > 0) table->ReadRecords(0, 1, first);
  sql::Scratch scratch;
  {
    auto file = platform::CreateNewFile(cdx_path);
    // Zero-fills the top header and one header per tag. The file is closed before being reopened
    // as a CdxFile.
    const std::vector<std::byte> zeros(kHeaderSize * (1 + sorted.size()));
    file->WriteAt(0, zeros);
  }
  {
    CdxFile cdx(platform::OpenSharedFile(cdx_path, true), base + ".cdx");
    std::vector<NodeEntry> directory;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const TagSpec& s = sorted[i];
      const KeyExpression key(s.key, table->fields());
      if (!key.problem().empty() || !key.kind()) {
        throw Error("Tag " + s.name + " cannot be built: " + key.problem() + ".");
      }
      std::uint32_t length = 8;
      switch (*key.kind()) {
        case ValueKind::kCharacter: {
          if (first.empty()) throw Error("Tag " + s.name + " needs a record to size its key.");
          const sql::Datum d = key.Evaluate(*table, first, scratch);
          // Collated keys take two bytes per character: a 20-character text gives 20 bytes under
          // MACHINE and 40 under a collation, then the result is clamped to 1..240.
          length = static_cast<std::uint32_t>(d.text.size()) * (s.collation.empty() ? 1 : 2);
          length = std::clamp<std::uint32_t>(length, 1, 240);
          break;
        }
        case ValueKind::kInteger:
          // A bare integer field keys in 4 bytes through IntegerKey, and an integer expression
          // uses an 8-byte double. Numeric, date and datetime keep the default 8.
          length = key.bare_field() >= 0 ? 4 : 8;
          break;
        case ValueKind::kLogical:
          length = 1;
          break;
        default:
          break;
      }
      std::uint8_t options = 0x60;
      if (s.unique) options |= kUnique;
      if (s.candidate) options |= kCandidate;
      if (!s.filter.empty()) options |= kHasFor;
      // Only a bare nullable field makes the key nullable, which adds the one-byte prefix to the
      // length.
      if (key.bare_field() >= 0 &&
          table->fields()[static_cast<std::size_t>(key.bare_field())].nullable) {
        options |= kNullableKey;
        ++length;
      }
      const auto header = static_cast<std::uint32_t>(kHeaderSize * (i + 1));
      const auto bytes = TagHeader(length, options, s.collation.empty() ? 1 : 2, s.collation,
                                   s.descending, s.key, s.filter);
      cdx.WriteBytes(header, bytes.data(), kHeaderSize);
      NodeEntry entry;
      // The directory entry pairs the blank-padded name with the header offset, the form LoadTags
      // reads back.
      entry.key = s.name;
      entry.key.resize(kTagNameLength, ' ');
      entry.record = header;
      directory.push_back(std::move(entry));
    }
    const auto top = TagHeader(kTagNameLength, 0xE0, 1, "", false, "", "");
    cdx.WriteBytes(0, top.data(), kHeaderSize);
    // Build returns the directory tree's root page, which goes into the first four bytes of the
    // top header, the field TagHeader left 0.
    const std::uint32_t root = TagTree(cdx, 0, kTagNameLength, ' ').Build(directory);
    std::byte root_bytes[4];
    dbf::StoreLe32(root_bytes, root);
    cdx.WriteBytes(0, root_bytes, 4);
    cdx.Commit();
  }

  // Reopening through Open reads and judges the tags just written, so the keys below come from the
  // same code that maintains them later.
  auto index = StructuralIndex::Open(cdx_path, base + ".cdx", *table, true);
  for (const auto& tag : index->tags()) {
    if (!tag->problem().empty()) throw Error("Tag " + tag->name() + ": " + tag->problem() + ".");
    std::vector<NodeEntry> entries;
    std::vector<std::byte> records;
    const std::uint32_t count = table->record_count();
    // Records are read 4096 at a time, and record numbers are 1-based, hence the + 1.
    for (std::uint32_t first_record = 0; first_record < count;) {
      const std::uint32_t n = std::min<std::uint32_t>(4096, count - first_record);
      table->ReadRecords(first_record, n, records);
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::span<const std::byte> record(records.data() + i * table->record_length(),
                                                table->record_length());
        auto key = index->KeyOfRecord(*tag, record);
        if (!key) continue;
        NodeEntry e;
        e.key = std::move(*key);
        e.record = first_record + i + 1;
        entries.push_back(std::move(e));
      }
      first_record += n;
    }
    // Entries are sorted with CompareEntry into the tree's entry order. std::unique below keeps
    // the first entry of each run of equal keys.
    std::stable_sort(entries.begin(), entries.end(), [](const NodeEntry& a, const NodeEntry& b) {
      return CompareEntry(a.key, a.record, b.key, b.record) < 0;
    });
    // Duplicates are an error for candidate tags, but for unique tags they are dropped.
    if (tag->unique() || tag->candidate()) {
      const auto last =
          std::unique(entries.begin(), entries.end(),
                      [](const NodeEntry& a, const NodeEntry& b) { return a.key == b.key; });
      if (tag->candidate() && last != entries.end()) {
        throw Error("Uniqueness of index " + tag->name() + " is violated.");
      }
      entries.erase(last, entries.end());
    }
    TagTree tree = index->Tree(*tag);
    const std::uint32_t root = tree.Build(entries);
    std::byte root_bytes[4];
    dbf::StoreLe32(root_bytes, root);
    // The tag's root page goes into the first four bytes of its header.
    index->file().WriteBytes(tag->header(), root_bytes, 4);
  }
  index->Commit();

  // Sets bit 0x01 in byte 28 of the table's header, the table's flag for this index, and leaves
  // the byte's other bits as they are.
  auto dbf_file = platform::OpenSharedFile(dbf_path, true);
  std::byte flags[1];
  if (dbf_file->ReadAt(28, flags) != 1) throw Error("Table '" + dbf_path + "' is damaged.");
  flags[0] |= std::byte{0x01};
  dbf_file->WriteAt(28, flags);
}

}  // namespace vel::db::cdx
