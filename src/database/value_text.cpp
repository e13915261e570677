/*
 * Turns Values into text in the regional formats. Append writes each kind straight into the
 * caller's string. The writer's one-entry date cache is what makes repeated dates cheap, so one
 * writer is reused across a long export, while ValueText makes a fresh writer for each call.
 */
#include "database/value_text.h"

#include <charconv>

#include "core/regional.h"

namespace vel::db {

namespace {

// Currency exactly, from its ten-thousandths (a double would blur the last digits).
void AppendCurrencyText(std::string& out, std::int64_t ten_thousandths) {
  const bool negative = ten_thousandths < 0;
  // Work in unsigned so that the most negative value has a magnitude too.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(ten_thousandths)
                                           : static_cast<std::uint64_t>(ten_thousandths);
  if (negative) out += '-';
  out += std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  // For -15000 this writes "-1", then the fraction "5000" is trimmed to "5", giving "-1,5". For
  // 20000 the fraction "0" pads to "0000" and trims to nothing, giving "2".
  fraction.insert(0, 4 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) out.append(",").append(fraction);
}

}  // namespace

const std::string& ValueTextWriter::DateText(Date date) {
  // cached_ is needed because a default Date could equal a real date that was never written.
  if (!cached_ || date != cached_date_) {
    cached_text_ = ShortDateText(date);
    cached_date_ = date;
    cached_ = true;
  }
  return cached_text_;
}

void ValueTextWriter::Append(std::string& out, const Value& value) {
  switch (value.kind) {
    case ValueKind::kNull:
      return;
    case ValueKind::kCharacter:
      out.append(value.text);
      return;
    case ValueKind::kNumeric:
      out.append(NumberText(value.number));
      return;
    case ValueKind::kInteger: {
      // 24 bytes hold any int64 in decimal with its sign, which takes at most 20 characters.
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, value.integer).ptr;
      out.append(digits, end);
      return;
    }
    case ValueKind::kCurrency:
      AppendCurrencyText(out, value.integer);
      return;
    case ValueKind::kDate:
      out.append(DateText(value.date()));
      return;
    case ValueKind::kDateTime: {
      // The time is left out when it is exactly midnight.
      const DateTime moment = value.date_time();
      out.append(DateText(moment.DatePart()));
      if (moment.MsOfDay() != 0) out.append(" ").append(LongTimeText(moment));
      return;
    }
    case ValueKind::kLogical:
      out.append(LogicalText(value.logical));
      return;
  }
}

void AssignValueText(const Value& value, std::string& out) {
  if (value.kind == ValueKind::kCharacter) {
    // Character text is assigned into out's existing buffer; other kinds build a new string first.
    out.assign(value.text);
  } else {
    out = ValueText(value);
  }
}

std::string ValueText(const Value& value) {
  std::string text;
  ValueTextWriter().Append(text, value);
  return text;
}

}  // namespace vel::db
