// Windows-1251 text written in the source as readable UTF-8.
//
// The service's own Russian texts (status values, error messages) must be Windows-1251 bytes:
// "Не обнаружено"_cp1251 gives them. The conversion runs once per literal, at its first use;
// a character outside the code page becomes "?" (the tests compare every such text byte for
// byte). A compile-time conversion through a class-type template argument crashed clang 14
// wherever such a literal met a failed constant evaluation, so this one is deliberately plain.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vel {

// The converted bytes; they stay valid for the life of the process.
std::string_view operator""_cp1251(const char* text, std::size_t size);

// The same bytes as an owned text, where a std::string is wanted.
std::string operator""_cp1251s(const char* text, std::size_t size);

}  // namespace vel
