/*
 * Writes dates, times, timestamps, numbers and logicals as text with fixed separators. Dates and
 * times are assembled digit by digit through AppendDigits, and numbers go through to_chars, so the
 * machine's locale plays no part.
 */
#include "core/regional.h"

#include <charconv>

namespace vel {

namespace {

// Exports format a date or time per value, so these avoid the cost of printf.
void AppendDigits(std::string& text, int value, int width) {
  // Collects digits from the least significant one, pads with zeros up to `width`, then emits them
  // reversed: 7 with width 2 gives "07". Negating in unsigned arithmetic also handles the most
  // negative int.
  char digits[12];
  int n = 0;
  bool negative = value < 0;
  unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) text += '-';
  for (int i = n; i < width; ++i) text += '0';
  while (n > 0) text += digits[--n];
}

}  // namespace

std::string ShortDateText(Date date) {
  const CivilDate c = date.Civil();
  std::string text;
  text.reserve(10);
  AppendDigits(text, c.day, 2);
  text += '.';
  AppendDigits(text, c.month, 2);
  text += '.';
  // A year below 1000 is padded: 900 gives "0900".
  AppendDigits(text, c.year, 4);
  return text;
}

std::string LongTimeText(DateTime moment) {
  const CivilTime t = moment.TimeOfDay();
  std::string text;
  text.reserve(8);
  // Width 1 leaves the hour unpadded: 9 stays "9", 21 gives "21".
  AppendDigits(text, t.hour, 1);
  text += ':';
  AppendDigits(text, t.minute, 2);
  text += ':';
  AppendDigits(text, t.second, 2);
  return text;
}

std::string TimestampText(DateTime moment) {
  return ShortDateText(moment.DatePart()) + " " + LongTimeText(moment);
}

std::string NumberText(double value) {
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  // Negative zero would otherwise print with its sign.
  if (text == "-0") text = "0";
  for (char& c : text) {
    // 2.5 becomes "2,5".
    if (c == '.') c = ',';
  }
  return text;
}

const char* LogicalText(bool value) { return value ? "True" : "False"; }

}  // namespace vel
