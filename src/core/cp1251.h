// Letter case and Russian collation of the Windows-1251 code page.
//
// All text in the service is Windows-1251 bytes. Case mapping covers the Latin and Cyrillic
// letters of the code page (Ё/ё, the Ukrainian, Belarusian and Serbian letters included); the
// collation orders digits and signs before Latin letters, Latin before Cyrillic, and Cyrillic
// in Russian alphabetical order with Ё right after Е.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vel::cp1251 {

char ToLower(char c);
char ToUpper(char c);
std::string Lower(std::string_view text);
std::string Upper(std::string_view text);
bool IsLetter(char c);

// Whether two texts are equal but for letter case, by the case mapping above. This is the desk
// engine's rule for names: fields, tables, aliases, SQL keywords and command-line switches.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Case-insensitive sort weight of one byte; equal for the two cases of a letter.
std::uint16_t Weight(char c);

// Orders two texts by their weights (a prefix first); texts that differ only in letter case
// are ordered by their bytes, so the order is total and stable. Returns <0, 0 or >0.
int Compare(std::string_view a, std::string_view b);

}  // namespace vel::cp1251

namespace vel::cp1251 {

// Conversions for people's screens and keyboards (dashboards, transcripts); the service
// itself never converts. Bytes without a character become U+FFFD; characters outside the
// code page become "?".
std::string ToUtf8(std::string_view text);
std::string FromUtf8(std::string_view text);

}  // namespace vel::cp1251
