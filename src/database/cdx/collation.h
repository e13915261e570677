// Collated character keys of the structural index.
//
// A tag built under a collation other than MACHINE keeps, instead of the text's bytes, the
// primary weight of every character, then (without a separator) the secondary weight of every
// character whose table entry says it has one, padded with 0x00 to the key length. No letter
// case survives. One builder serves both weight tables the desk engine uses for the clinic:
// RUSSIAN (Windows-1251) and GENERAL (Windows-1252).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vel::db::cdx {

struct CollationWeight {
  std::uint8_t primary = 0;
  std::uint8_t secondary = 0;
  bool has_secondary = false;
  bool expansion = false;  // sorts as two letters (GENERAL only: Œ, Æ, Þ, ß and their pairs)
};

struct CollationTable {
  std::array<CollationWeight, 256> weights;
};

extern const CollationTable kRussian1251;
extern const CollationTable kGeneral1252;

// The table of a collation name as stored in a tag header ("RUSSIAN", "GENERAL"), or null for
// MACHINE (byte order) and for names the engine does not know: see IsMachineCollation.
const CollationTable* FindCollation(std::string_view name);
// Whether the stored name means byte order: empty (all zeros) or "MACHINE".
bool IsMachineCollation(std::string_view name);

// The key of `text` under `table`, exactly `key_length` bytes. Fails with an Error naming the
// character when the text holds a character that expands to two letters: how the desk engine
// writes those is not known, and a guessed key would make the index wrong.
std::string CollatedKey(const CollationTable& table, std::string_view text, std::size_t key_length);

}  // namespace vel::db::cdx
