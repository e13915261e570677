// Letter case of ASCII only: A-Z and a-z fold, every other byte stands for itself.
//
// The rule for protocol words (HTTP header names, "chunked", "keep-alive", the "http" scheme)
// and for file names on file systems whose names are not Windows-1251 text: there a Cyrillic
// byte may be part of a longer character, and folding it could match two different names.
// Names inside the clinic database follow the Windows-1251 rule of core/cp1251.h instead.
#pragma once

#include <string>
#include <string_view>

namespace vel {

char AsciiLower(char c);
std::string AsciiLowered(std::string_view text);
bool AsciiEqualsNoCase(std::string_view a, std::string_view b);

}  // namespace vel
