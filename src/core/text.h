// Small text helpers shared by every area: trimming, whole numbers, decimal texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

// Removes leading and trailing characters with codes 32 and below (blanks, TABs, CR, LF and
// the other control characters), as the desk program's environment trims.
std::string_view Trim(std::string_view text);
std::string_view TrimLeft(std::string_view text);
std::string_view TrimRight(std::string_view text);

// A whole number: an optional sign followed by decimal digits only, in range. Blanks, hex
// prefixes, fractions and empty text are refused, so nothing but a plain number ever passes.
std::optional<std::int32_t> ParseInt32(std::string_view text);
std::optional<std::int64_t> ParseInt64(std::string_view text);

std::string ToDecimal(std::int64_t value);

}  // namespace vel
