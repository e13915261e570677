/*
 * Turns a table file's header into a Layout, builds a Layout for a new table, and writes a Layout
 * back as header bytes. ParseFixedHeader reads and checks the counts and lengths of the fixed
 * part. ParseFields, which needs the header_length and record_length set by ParseFixedHeader, then
 * walks the field descriptors: it places each field at a running offset after the deletion byte,
 * finds _NullFlags and numbers the null and varchar length bits. BuildLayout checks FieldSpecs and
 * computes widths, offsets, the _NullFlags area and the header length. EncodeHeader writes such a
 * Layout with a given record count and update date.
 */
#include "database/dbf/layout.h"

#include <algorithm>

#include "core/cp1251.h"
#include "core/error.h"
#include "database/dbf/bytes.h"

namespace vel::db::dbf {

namespace {

// These flag bits of descriptor byte 18 are read and written only in Visual FoxPro tables.
constexpr std::uint8_t kFlagSystem = 0x01;
constexpr std::uint8_t kFlagNullable = 0x02;
constexpr std::uint8_t kFlagBinary = 0x04;
// Autoincrement uses two bits, 0x04 and 0x08, overlapping the binary flag; ParseFields requires
// both bits and an Integer field.
constexpr std::uint8_t kFlagAutoincrement = 0x0C;
// Header byte 28; EncodeHeader sets it only for Visual FoxPro tables with memo fields.
constexpr std::uint8_t kHasMemoFlag = 0x02;
constexpr char kNullFlagsName[] = "_NullFlags";

// Only the listed TableFormat values are accepted; any other byte leaves the switch and gives
// false.
bool KnownFormat(std::uint8_t b) {
  switch (static_cast<TableFormat>(b)) {
    case TableFormat::kDBase3:
    case TableFormat::kDBase3Memo:
    case TableFormat::kFoxPro2Memo:
    case TableFormat::kVisualFoxPro:
    case TableFormat::kVisualFoxProAutoinc:
    case TableFormat::kVisualFoxProVarchar:
      return true;
  }
  return false;
}

bool KnownType(char c) {
  switch (static_cast<FieldType>(c)) {
    case FieldType::kCharacter:
    case FieldType::kVarchar:
    case FieldType::kNumeric:
    case FieldType::kFloat:
    case FieldType::kInteger:
    case FieldType::kDouble:
    case FieldType::kCurrency:
    case FieldType::kDate:
    case FieldType::kDateTime:
    case FieldType::kLogical:
    case FieldType::kMemo:
    case FieldType::kGeneral:
    case FieldType::kBlob:
    case FieldType::kVarbinary:
      return true;
  }
  return false;
}

bool IsVarLength(FieldType type) {
  return type == FieldType::kVarchar || type == FieldType::kVarbinary;
}

// The width a type must have; 0 when the width is the field's own choice.
int FixedWidth(FieldType type, TableFormat format) {
  switch (type) {
    case FieldType::kInteger:
      return 4;
    case FieldType::kDouble:
    case FieldType::kCurrency:
    case FieldType::kDate:
    case FieldType::kDateTime:
      return 8;
    case FieldType::kLogical:
      return 1;
    case FieldType::kMemo:
    case FieldType::kGeneral:
    case FieldType::kBlob: {
      const auto f = static_cast<std::uint8_t>(format);
      return f >= 0x30 && f <= 0x32 ? 4 : 10;
    }
    default:
      return 0;
  }
}

// Used when parsing a file: text and number fields may have any width of at least 1 here, and only
// BuildLayout applies tighter limits.
bool WidthAllowed(FieldType type, std::uint8_t length) {
  switch (type) {
    case FieldType::kInteger:
      return length == 4;
    case FieldType::kDouble:
    case FieldType::kCurrency:
    case FieldType::kDate:
    case FieldType::kDateTime:
      return length == 8;
    case FieldType::kLogical:
      return length == 1;
    case FieldType::kMemo:
    case FieldType::kGeneral:
    case FieldType::kBlob:
      return length == 4 || length == 10;
    default:
      return length >= 1;
  }
}

// Keeps error messages readable: a byte 0x03 shows as "0x03".
std::string Printable(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string(1, c);
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[u >> 4] + kHex[u & 15];
}

// Numbers the _NullFlags bits as Visual FoxPro does: only fields that use a bit count, in
// field order; a V or Q field's length bit comes before its null bit.
void AssignBits(std::vector<FieldDescriptor>& fields) {
  int next = 0;
  for (auto& f : fields) {
    if (IsVarLength(f.type)) f.length_bit = next++;
    if (f.nullable) f.null_bit = next++;
  }
}

// Counts bits exactly as AssignBits assigns them, so the _NullFlags size can be checked or chosen
// before numbering.
int BitCount(const std::vector<FieldDescriptor>& fields) {
  int n = 0;
  for (const auto& f : fields) n += (IsVarLength(f.type) ? 1 : 0) + (f.nullable ? 1 : 0);
  return n;
}

}  // namespace

// 0x30 to 0x32 is the same range FixedWidth uses for 4-byte memo pointers.
bool Layout::visual_foxpro() const {
  const auto f = static_cast<std::uint8_t>(format);
  return f >= 0x30 && f <= 0x32;
}

// Only the two dBase III formats use .dbt memo files; the FoxPro formats use .fpt.
MemoKind Layout::memo_kind() const {
  return format == TableFormat::kDBase3 || format == TableFormat::kDBase3Memo ? MemoKind::kDbt
                                                                              : MemoKind::kFpt;
}

bool IsMemoType(FieldType type) {
  return type == FieldType::kMemo || type == FieldType::kGeneral || type == FieldType::kBlob;
}

void ThrowDamaged(const std::string& file_name, const std::string& detail) {
  throw Error("Table '" + file_name + "' is damaged: " + detail + ".");
}

Layout ParseFixedHeader(std::span<const std::byte> bytes, std::uint64_t file_size,
                        const std::string& file_name) {
  // Both the buffer given and the file itself must hold the whole fixed header.
  if (bytes.size() < kFixedHeaderSize || file_size < kFixedHeaderSize) {
    ThrowDamaged(file_name, "the file is shorter than a table header");
  }
  const auto version = std::to_integer<std::uint8_t>(bytes[0]);
  if (!KnownFormat(version)) {
    throw Error("File '" + file_name + "' is not a table (unknown format " +
                Printable(static_cast<char>(version)) + ").");
  }
  Layout layout;
  layout.format = static_cast<TableFormat>(version);
  // Bytes 4 to 7 hold the record count, bytes 8 to 9 the header length, bytes 10 to 11 the record
  // length, and byte 29 the code page.
  layout.header_record_count = LoadLe32(bytes.data() + 4);
  layout.header_length = LoadLe16(bytes.data() + 8);
  layout.record_length = LoadLe16(bytes.data() + 10);
  layout.code_page = std::to_integer<std::uint8_t>(bytes[29]);
  // The header must hold at least the fixed part plus the terminator byte.
  if (layout.header_length < kFixedHeaderSize + 1) {
    ThrowDamaged(file_name,
                 "the header length " + std::to_string(layout.header_length) + " is too small");
  }
  if (layout.header_length > file_size) {
    ThrowDamaged(file_name, "the file is shorter than its header");
  }
  // A record needs its deletion byte plus at least one byte of data.
  if (layout.record_length < 2) {
    ThrowDamaged(file_name,
                 "the record length " + std::to_string(layout.record_length) + " is too small");
  }
  return layout;
}

void ParseFields(std::span<const std::byte> header, Layout& layout, const std::string& file_name) {
  if (header.size() < layout.header_length) ThrowDamaged(file_name, "the header is cut short");
  const bool vfp = layout.visual_foxpro();
  std::uint32_t offset = 1;  // byte 0 of a record is the deletion flag
  std::size_t pos = kFixedHeaderSize;
  bool null_flags_seen = false;
  // Stops at the terminator byte or when the next descriptor would run past header_length. Fields
  // are placed one after another by this running offset, not by the offsets stored in the
  // descriptors.
  while (pos + kDescriptorSize <= layout.header_length && header[pos] != kDescriptorEnd) {
    const std::byte* d = header.data() + pos;
    std::size_t name_length = 0;
    while (name_length < 11 && d[name_length] != std::byte{0}) ++name_length;
    std::string name(reinterpret_cast<const char*>(d), name_length);
    const char type = Char(d[11]);
    const auto length = std::to_integer<std::uint8_t>(d[16]);
    const auto decimals = std::to_integer<std::uint8_t>(d[17]);
    // Only Visual FoxPro gives the flag byte a meaning; older writers leave anything there.
    const std::uint8_t flags = vfp ? std::to_integer<std::uint8_t>(d[18]) : 0;

    // For example, offset 45 and length 10 need a record_length of at least 55.
    if (offset + length > layout.record_length) {
      ThrowDamaged(file_name, "field '" + name + "' lies past the end of the record");
    }
    // System fields still take up record bytes, so the offset advances past them.
    if (type == '0' || (flags & kFlagSystem) != 0) {
      // System fields hold no user data; _NullFlags holds the null and varchar length bits.
      if (type == '0' && cp1251::EqualsNoCase(name, kNullFlagsName)) {
        if (null_flags_seen) ThrowDamaged(file_name, "it has two _NullFlags fields");
        null_flags_seen = true;
        layout.null_offset = offset;
        layout.null_length = length;
      }
      offset += length;
      pos += kDescriptorSize;
      continue;
    }
    if (!KnownType(type)) {
      ThrowDamaged(file_name, "field '" + name + "' has the unknown type " + Printable(type));
    }
    FieldDescriptor field;
    field.name = std::move(name);
    field.type = static_cast<FieldType>(type);
    field.offset = offset;
    field.length = length;
    field.decimals = decimals;
    field.nullable = (flags & kFlagNullable) != 0;
    field.binary = (flags & kFlagBinary) != 0;
    field.autoincrement =
        field.type == FieldType::kInteger && (flags & kFlagAutoincrement) == kFlagAutoincrement;
    if (!WidthAllowed(field.type, length)) {
      ThrowDamaged(file_name,
                   "field '" + field.name + "' has the invalid width " + std::to_string(length));
    }
    if (IsMemoType(field.type)) layout.has_memo_fields = true;
    layout.fields.push_back(std::move(field));
    // descriptor_offsets runs parallel to fields and holds each user field's position in the
    // header.
    layout.descriptor_offsets.push_back(static_cast<std::uint32_t>(pos));
    offset += length;
    pos += kDescriptorSize;
  }
  if (layout.fields.empty()) ThrowDamaged(file_name, "it has no fields");

  // Bits are numbered only in Visual FoxPro tables that have _NullFlags, and only after checking
  // it is large enough: 9 bits need 2 bytes.
  if (vfp && layout.null_length > 0) {
    if (BitCount(layout.fields) > static_cast<int>(layout.null_length) * 8) {
      ThrowDamaged(file_name, "_NullFlags is too short for its fields");
    }
    AssignBits(layout.fields);
  } else {
    // Without _NullFlags there is nowhere to keep a null or a varchar's length: such fields
    // hold plain values of their full width.
    for (auto& f : layout.fields) f.nullable = false;
  }
}

std::uint32_t RecordsInFile(const Layout& layout, std::uint64_t file_size) {
  // A file holding no more than its header has no records.
  if (file_size <= layout.header_length) return 0;
  // A partial trailing record is not counted: header 264, record length 50 and file size 400 give
  // 2 records.
  const std::uint64_t n = (file_size - layout.header_length) / layout.record_length;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
}

Layout BuildLayout(TableFormat format, const std::vector<FieldSpec>& specs,
                   std::uint8_t code_page) {
  if (!KnownFormat(static_cast<std::uint8_t>(format))) {
    throw Error("Cannot create a table of an unknown format.");
  }
  Layout layout;
  layout.format = format;
  layout.code_page = code_page;
  const bool vfp = layout.visual_foxpro();
  if (specs.empty()) throw Error("A table needs at least one field.");
  std::uint32_t offset = 1;
  for (const auto& spec : specs) {
    // Names must be 1 to 10 bytes without NUL, so in the 11-byte descriptor name a NUL always
    // follows the name.
    if (spec.name.empty() || spec.name.size() > 10 || spec.name.find('\0') != std::string::npos) {
      throw Error("Invalid field name '" + spec.name + "'.");
    }
    // Duplicates are found ignoring case in cp1251, by comparing against every field accepted so
    // far.
    for (const auto& f : layout.fields) {
      if (cp1251::EqualsNoCase(f.name, spec.name))
        throw Error("Field name '" + spec.name + "' is duplicated.");
    }
    if (!KnownType(static_cast<char>(spec.type))) {
      throw Error("Field '" + spec.name + "' has an unknown type.");
    }
    FieldDescriptor field;
    field.name = spec.name;
    field.type = spec.type;
    field.nullable = spec.nullable;
    // G, W and Q fields are always binary, whatever the spec says.
    field.binary = spec.binary || spec.type == FieldType::kGeneral ||
                   spec.type == FieldType::kBlob || spec.type == FieldType::kVarbinary;
    field.offset = offset;
    const int fixed = FixedWidth(spec.type, format);
    // A type with a fixed width overrides spec.length; the others use spec.length as given.
    field.length = fixed > 0 ? static_cast<std::uint8_t>(fixed) : spec.length;
    field.decimals = spec.decimals;
    switch (spec.type) {
      case FieldType::kCharacter:
      case FieldType::kVarchar:
      case FieldType::kVarbinary:
        if (field.length < 1 || field.length > 254) {
          throw Error("Field '" + spec.name + "' needs a width from 1 to 254.");
        }
        field.decimals = 0;
        break;
      case FieldType::kNumeric:
      case FieldType::kFloat:
        // With decimals, the width must hold at least one digit and the point: 2 decimals need a
        // width of 4 or more.
        if (field.length < 1 || field.length > 20 ||
            (field.decimals > 0 && field.decimals + 2 > field.length)) {
          throw Error("Field '" + spec.name + "' has an invalid width or decimals.");
        }
        break;
      case FieldType::kDouble:
        break;
      case FieldType::kCurrency:
        // Currency always has 4 decimals; Double keeps the spec's decimals.
        field.decimals = 4;
        break;
      default:
        field.decimals = 0;
        break;
    }
    // Null bits and varchar lengths live in _NullFlags, which only Visual FoxPro tables have.
    if (!vfp && (spec.nullable || IsVarLength(spec.type))) {
      throw Error("Field '" + spec.name + "' needs a Visual FoxPro table.");
    }
    if (IsMemoType(spec.type)) layout.has_memo_fields = true;
    offset += field.length;
    layout.fields.push_back(std::move(field));
  }
  const int bits = BitCount(layout.fields);
  // _NullFlags follows every user field and takes the bit count rounded up to whole bytes: 9 bits
  // take 2 bytes.
  if (bits > 0) {
    AssignBits(layout.fields);
    layout.null_offset = offset;
    layout.null_length = static_cast<std::uint32_t>((bits + 7) / 8);
    offset += layout.null_length;
  }
  if (offset > 65500) throw Error("The record of the table is too long.");
  layout.record_length = static_cast<std::uint16_t>(offset);
  const std::size_t descriptors = layout.fields.size() + (layout.null_length > 0 ? 1 : 0);
  // The header is the fixed part, one descriptor per field plus one for _NullFlags, the terminator
  // byte, and the backlink area in Visual FoxPro tables.
  const std::size_t header_length =
      kFixedHeaderSize + descriptors * kDescriptorSize + 1 + (vfp ? kBacklinkSize : 0);
  if (header_length > 65535) throw Error("The table has too many fields.");
  layout.header_length = static_cast<std::uint16_t>(header_length);
  // Descriptors are written one after another from the end of the fixed header, in field order, as
  // EncodeHeader does.
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    layout.descriptor_offsets.push_back(
        static_cast<std::uint32_t>(kFixedHeaderSize + i * kDescriptorSize));
  }
  return layout;
}

// A year Y stores Y - 1900 in dBase formats and Y mod 100 otherwise, clamped to 0 to 255. The
// double modulo keeps the result non-negative even for negative years.
void StoreUpdateDate(std::byte* yymmdd, TableFormat format, Date date) {
  const CivilDate civil = date.Civil();
  const bool dbase = format == TableFormat::kDBase3 || format == TableFormat::kDBase3Memo;
  int year = dbase ? civil.year - 1900 : ((civil.year % 100) + 100) % 100;
  year = std::clamp(year, 0, 255);
  yymmdd[0] = static_cast<std::byte>(year);
  yymmdd[1] = static_cast<std::byte>(civil.month);
  yymmdd[2] = static_cast<std::byte>(civil.day);
}

std::vector<std::byte> EncodeHeader(const Layout& layout, Date last_update,
                                    std::uint32_t record_count) {
  // Zero-filled, so name padding, unused descriptor bytes and the backlink area stay zero.
  std::vector<std::byte> h(layout.header_length, std::byte{0});
  h[0] = static_cast<std::byte>(layout.format);
  StoreUpdateDate(h.data() + 1, layout.format, last_update);
  StoreLe32(h.data() + 4, record_count);
  StoreLe16(h.data() + 8, layout.header_length);
  StoreLe16(h.data() + 10, layout.record_length);
  if (layout.visual_foxpro() && layout.has_memo_fields) h[28] = std::byte{kHasMemoFlag};
  h[29] = std::byte{layout.code_page};
  const bool vfp = layout.visual_foxpro();
  auto put = [&](std::size_t pos, std::string_view name, char type, std::uint32_t offset,
                 std::uint8_t length, std::uint8_t decimals, std::uint8_t flags) {
    std::byte* d = h.data() + pos;
    std::copy_n(reinterpret_cast<const std::byte*>(name.data()),
                std::min<std::size_t>(name.size(), 10), d);
    d[11] = Byte(type);
    if (vfp) StoreLe32(d + 12, offset);
    d[16] = std::byte{length};
    d[17] = std::byte{decimals};
    d[18] = std::byte{flags};
  };
  std::size_t pos = kFixedHeaderSize;
  for (const auto& f : layout.fields) {
    std::uint8_t flags = 0;
    // Nullable and binary flags are written only in Visual FoxPro tables, the only ones where
    // ParseFields reads the flag byte.
    if (vfp) {
      if (f.nullable) flags |= kFlagNullable;
      if (f.binary) flags |= kFlagBinary;
    }
    put(pos, f.name, static_cast<char>(f.type), f.offset, f.length, f.decimals, flags);
    pos += kDescriptorSize;
  }
  // The _NullFlags descriptor comes after every user field, matching where BuildLayout placed its
  // bytes. It is marked system and binary, with type '0', as ParseFields expects.
  if (layout.null_length > 0) {
    put(pos, kNullFlagsName, '0', layout.null_offset, static_cast<std::uint8_t>(layout.null_length),
        0, kFlagSystem | kFlagBinary);
    pos += kDescriptorSize;
  }
  // The terminator ends the descriptor list; any bytes after it up to header_length stay zero.
  h[pos] = kDescriptorEnd;
  return h;
}

}  // namespace vel::db::dbf
