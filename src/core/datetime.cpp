/*
 * Converts between calendar dates, day counts from 1970-01-01 and millisecond moments. Every split
 * of a count into a day and a remainder goes through FloorDiv, so moments before 1970 still land
 * on the right day with a non-negative time of day.
 */
#include "core/datetime.h"

namespace vel {

namespace {

// Division rounded toward negative infinity: FloorDiv(-1, 400) gives -1 where plain division gives
// 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

// Howard Hinnant's days_from_civil: exact for every proleptic Gregorian date.
std::int64_t DaysFromCivil(CivilDate date) {
  // Counts the year from March, so February and its leap day fall at the end of the year; January
  // 2000 gives y = 1999.
  const std::int64_t y = static_cast<std::int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t m = date.month;
  // Day of the March-based year; May (m = 5) gives (153*2 + 2)/5 = 61, the 31 + 30 days of March
  // and April.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + doe - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return CivilDate{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

bool IsValidCivilDate(CivilDate date) {
  if (date.month < 1 || date.month > 12 || date.day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 2000 is a leap year and 1900 is not, so 1900-02-29 is refused.
  const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  const int limit = kDays[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
  return date.day <= limit;
}

DateTime DateTime::FromParts(CivilDate date, CivilTime time) {
  const std::int64_t ms_of_day =
      ((static_cast<std::int64_t>(time.hour) * 60 + time.minute) * 60 + time.second) * 1000 +
      time.millisecond;
  return DateTime{DaysFromCivil(date) * kMsPerDay + ms_of_day};
}

// Lies before 1970, so its ms count is negative.
DateTime DateTime::Zero() { return FromParts(CivilDate{1899, 12, 30}, CivilTime{}); }

Date DateTime::DatePart() const { return Date{FloorDiv(ms, kMsPerDay)}; }

// Always within 0..kMsPerDay-1 because DatePart floors: ms = -1 gives day -1 and 86,399,999 ms of
// day.
std::int64_t DateTime::MsOfDay() const { return ms - DatePart().days * kMsPerDay; }

CivilTime DateTime::TimeOfDay() const {
  const std::int64_t rest = MsOfDay();
  return CivilTime{static_cast<int>(rest / 3'600'000), static_cast<int>(rest / 60'000 % 60),
                   static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000)};
}

std::int64_t AbsMillisecondsBetween(DateTime a, DateTime b) {
  return a.ms >= b.ms ? a.ms - b.ms : b.ms - a.ms;
}

}  // namespace vel
