/*
 * Resolves a stored collation name to a weight table and turns text into a collated key: trailing
 * blanks go, the primary weights of all characters come first, then the secondary weights of those
 * characters that have one.
 */
#include "database/cdx/collation.h"

#include "core/error.h"

namespace vel::db::cdx {

const CollationTable* FindCollation(std::string_view name) {
  if (name == "RUSSIAN") return &kRussian1251;
  if (name == "GENERAL") return &kGeneral1252;
  return nullptr;
}

bool IsMachineCollation(std::string_view name) { return name.empty() || name == "MACHINE"; }

std::string CollatedKey(const CollationTable& table, std::string_view text,
                        std::size_t key_length) {
  // Trailing blanks are dropped first, so "AB  " and "AB" give the same key.
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  text = text.substr(0, end);
  std::string key;
  key.reserve(key_length + text.size());
  for (const char c : text) {
    const CollationWeight& w = table.weights[static_cast<unsigned char>(c)];
    if (w.expansion) {
      throw Error("the character 0x" +
                  std::string(1, "0123456789ABCDEF"[static_cast<unsigned char>(c) >> 4]) +
                  std::string(1, "0123456789ABCDEF"[static_cast<unsigned char>(c) & 15]) +
                  " sorts as two letters, whose key form is not known");
    }
    key.push_back(static_cast<char>(w.primary));
  }
  for (const char c : text) {
    const CollationWeight& w = table.weights[static_cast<unsigned char>(c)];
    if (w.has_secondary) key.push_back(static_cast<char>(w.secondary));
  }
  // Pads with 0x00 and also cuts a key longer than key_length, for example secondary weights that
  // run past the end.
  key.resize(key_length, '\0');
  return key;
}

}  // namespace vel::db::cdx
