// Letter case of the ASCII protocol words in HTTP (header names, "keep-alive", "chunked").
// Only A-Z fold: header values are bytes, and Cyrillic letters must never match Latin ones.
#pragma once

#include <string>
#include <string_view>

namespace vel::exchange {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline bool AsciiEqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

inline std::string AsciiLowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = AsciiLower(c);
  return lowered;
}

}  // namespace vel::exchange
