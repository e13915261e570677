#include "database/value_text.h"

#include "core/regional.h"
#include "core/text.h"

namespace vel::db {

namespace {

// Currency exactly, from its ten-thousandths (a double would blur the last digits).
std::string CurrencyText(std::int64_t ten_thousandths) {
  const bool negative = ten_thousandths < 0;
  // Work in unsigned so that the most negative value has a magnitude too.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(ten_thousandths)
                                           : static_cast<std::uint64_t>(ten_thousandths);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "," + fraction;
  return text;
}

}  // namespace

void AssignValueText(const Value& value, std::string& out) {
  if (value.kind == ValueKind::kCharacter) {
    out.assign(value.text);
  } else {
    out = ValueText(value);
  }
}

std::string ValueText(const Value& value) {
  switch (value.kind) {
    case ValueKind::kNull:
      return std::string();
    case ValueKind::kCharacter:
      return value.text;
    case ValueKind::kNumeric:
      return NumberText(value.number);
    case ValueKind::kInteger:
      return ToDecimal(value.integer);
    case ValueKind::kCurrency:
      return CurrencyText(value.integer);
    case ValueKind::kDate:
      return ShortDateText(value.date());
    case ValueKind::kDateTime:
      return DateTimeValueText(value.date_time());
    case ValueKind::kLogical:
      return LogicalText(value.logical);
  }
  return std::string();
}

}  // namespace vel::db
