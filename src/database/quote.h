// Safe literals for statements built from outside values.
#pragma once

#include <string>
#include <string_view>

namespace vel::db {

// A literal of the dialect that evaluates back to exactly `bytes`, whatever they hold:
// '...', "..." or [...] when one of them can enclose the text, else a + chain of such pieces.
std::string QuoteLiteral(std::string_view bytes);

}  // namespace vel::db
