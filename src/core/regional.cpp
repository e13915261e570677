#include "core/regional.h"

#include <charconv>
#include <cstdio>

namespace vel {

std::string ShortDateText(Date date) {
  const CivilDate c = date.Civil();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", c.day, c.month, c.year);
  return buffer;
}

std::string LongTimeText(DateTime moment) {
  const CivilTime t = moment.TimeOfDay();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", t.hour, t.minute, t.second);
  return buffer;
}

std::string TimestampText(DateTime moment) {
  return ShortDateText(moment.DatePart()) + " " + LongTimeText(moment);
}

std::string DateTimeValueText(DateTime moment) {
  if (moment.MsOfDay() == 0) return ShortDateText(moment.DatePart());
  return TimestampText(moment);
}

std::string NumberText(double value) {
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (text == "-0") text = "0";
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

const char* LogicalText(bool value) { return value ? "True" : "False"; }

}  // namespace vel
