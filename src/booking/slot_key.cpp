/*
 * Builds the key that names a slot in statements, and turns a read row's date and time into a
 * moment. SlotKey and SlotKeyWhere must match the expression DTOC(dat,1)+tim+str(kw,5), and
 * ParseSlotMoment reads the text that SlotText makes.
 */
#include "booking/slot_key.h"

#include <algorithm>
#include <cstdint>

#include "core/text.h"
#include "database/quote.h"

namespace vel {

namespace {

// The width of str(kw,5), which right-aligns the code in five characters.
inline constexpr std::size_t kCodeWidth = 5;

// Reads 1 to max_digits decimal digits at `pos`, advancing it.
std::optional<int> ReadDigits(std::string_view text, std::size_t& pos, std::size_t max_digits) {
  const std::size_t start = pos;
  int value = 0;
  // The digit limit keeps value within int.
  while (pos < text.size() && pos - start < max_digits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return value;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::string SlotKey(std::string_view kw, std::string_view day, std::string_view time) {
  std::string key;
  key.reserve(day.size() + time.size() + std::max(kw.size(), kCodeWidth));
  key.append(day);
  key.append(time);
  // Pads on the left as str does: code "12" becomes three blanks + "12"; a code of five or more
  // characters is appended unchanged.
  if (kw.size() < kCodeWidth) key.append(kCodeWidth - kw.size(), ' ');
  key.append(kw);
  return key;
}

std::string SlotKeyWhere(std::string_view key) {
  return " WHERE DTOC(dat,1)+tim+str(kw,5)=" + db::QuoteLiteral(key);
}

std::string SlotText(db::Query& sql) {
  std::string text(Trim(sql.FieldTextByName("dat")));
  text += ' ';
  text += Trim(sql.FieldTextByName("tim"));
  return text;
}

std::optional<DateTime> ParseSlotMoment(std::string_view slot_text) {
  std::size_t pos = 0;
  const auto day = ReadDigits(slot_text, pos, 2);
  if (!day || !Expect(slot_text, pos, '.')) return std::nullopt;
  const auto month = ReadDigits(slot_text, pos, 2);
  if (!month || !Expect(slot_text, pos, '.')) return std::nullopt;
  const std::size_t year_start = pos;
  const auto year = ReadDigits(slot_text, pos, 4);
  // The year must have exactly four digits; day, month, hour and minute take one or two.
  if (!year || pos - year_start != 4 || !Expect(slot_text, pos, ' ')) return std::nullopt;
  const auto hour = ReadDigits(slot_text, pos, 2);
  if (!hour || !Expect(slot_text, pos, ':')) return std::nullopt;
  const auto minute = ReadDigits(slot_text, pos, 2);
  if (!minute) return std::nullopt;
  std::optional<int> second = 0;
  // Seconds are optional, but anything after the minutes must be ":ss" and must end the text.
  if (pos < slot_text.size()) {
    if (!Expect(slot_text, pos, ':')) return std::nullopt;
    second = ReadDigits(slot_text, pos, 2);
    if (!second || pos != slot_text.size()) return std::nullopt;
  }
  const CivilDate date{*year, *month, *day};
  // Rejects days that do not exist in their month, such as a 31st of February, and hours or
  // minutes out of range.
  if (!IsValidCivilDate(date) || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return DateTime::FromParts(date, CivilTime{*hour, *minute, *second, 0});
}

}  // namespace vel
