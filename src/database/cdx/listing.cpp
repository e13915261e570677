/*
 * Writes a structural index as plain text: a table line, then for each tag a header line built
 * from its stored fields and either its bitmap record list or every tree entry as name, hex key
 * and record number. Keys are written as lowercase hex so blanks and zero bytes stay visible.
 */
#include "database/cdx/listing.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vel::db::cdx {

namespace {

// Two lowercase digits per byte, high nibble first: the byte 0x4A becomes "4a", so an 8-byte key
// yields 16 characters.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string Options(std::uint8_t options) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", options);
  return text;
}

}  // namespace

void WriteListing(StructuralIndex& index, std::string_view table_name, std::ostream& out) {
  out << "# table " << table_name << " tags " << index.tags().size() << '\n';
  for (const auto& tag : index.tags()) {
    out << "# tag " << tag->name() << " keylen " << tag->key_length() << " opt "
        << Options(tag->options());
    if (tag->bitmap()) {
      out << " signature 5 (bitmap tag) key " << tag->key_text() << "; bits set for records:";
      for (const std::uint32_t record : index.BitmapRecords(*tag)) out << ' ' << record;
      out << '\n';
      continue;
    }
    // Entries are gathered before any is written because the header line states their count first.
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    index.Tree(*tag).Walk([&](const NodeEntry& e) { entries.emplace_back(e.key, e.record); });
    out << " desc " << (tag->descending() ? 1 : 0) << " collate " << tag->collation() << " key "
        << tag->key_text() << " for " << (tag->for_text().empty() ? "-" : tag->for_text())
        << " entries " << entries.size() << '\n';
    for (const auto& [key, record] : entries) {
      out << tag->name() << '\t' << Hex(key) << '\t' << record << '\n';
    }
  }
}

}  // namespace vel::db::cdx
