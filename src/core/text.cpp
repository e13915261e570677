/*
 * Trims blanks and control characters, reads strict decimal whole numbers and writes them back.
 * ParseInt32 reuses ParseInt64 and then refuses any value outside the 32-bit range.
 */
#include "core/text.h"

#include <charconv>
#include <limits>

namespace vel {

namespace {
// The cast to unsigned char keeps bytes 128 and above, the Windows-1251 letters among them, from
// counting as blanks.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }
}  // namespace

std::string_view TrimLeft(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsTrimmed(text[i])) ++i;
  return text.substr(i);
}

std::string_view TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && IsTrimmed(text[n - 1])) --n;
  return text.substr(0, n);
}

std::string_view Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

std::optional<std::int64_t> ParseInt64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    digits.remove_prefix(1);
  }
  // A lone sign leaves no digits, so "+" and "-" are refused.
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes '-' but not '+'.
  const std::string_view number = text.front() == '+' ? digits : text;
  std::int64_t value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  // An overflow makes from_chars fail: "9223372036854775808" gives no value, while
  // "-9223372036854775808" still reads.
  if (result.ec != std::errc{} || result.ptr != number.data() + number.size()) return std::nullopt;
  return value;
}

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  // "2147483648" reads as a 64-bit value but exceeds the 32-bit maximum, so it gives no value.
  const auto value = ParseInt64(text);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*value);
}

std::string ToDecimal(std::int64_t value) {
  // 24 bytes hold the longest 64-bit text, which is 20 characters with the sign.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace vel
