// Local calendar dates and date-times with millisecond precision.
//
// The service works in the clinic's local time throughout (timestamps, the database's DATE(),
// file ages), so these are naive values: no time zone is attached. A DateTime counts
// milliseconds from 1970-01-01 00:00:00.000 local; a Date counts days from 1970-01-01.
#pragma once

#include <compare>
#include <cstdint>

namespace vel {

struct CivilDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

struct CivilTime {
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
  int millisecond = 0;
  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date (any year, negative results allowed).
std::int64_t DaysFromCivil(CivilDate date);
CivilDate CivilFromDays(std::int64_t days);
bool IsValidCivilDate(CivilDate date);

struct Date {
  std::int64_t days = 0;
  static Date FromCivil(CivilDate civil) { return Date{DaysFromCivil(civil)}; }
  CivilDate Civil() const { return CivilFromDays(days); }
  friend auto operator<=>(const Date&, const Date&) = default;
};

inline constexpr std::int64_t kMsPerDay = 86'400'000;

struct DateTime {
  std::int64_t ms = 0;

  static DateTime FromParts(CivilDate date, CivilTime time);
  static DateTime FromDate(Date date) { return DateTime{date.days * kMsPerDay}; }
  // The "zero date-time" of the desk program's environment: 1899-12-30 00:00.
  static DateTime Zero();

  Date DatePart() const;
  CivilDate Civil() const { return DatePart().Civil(); }
  CivilTime TimeOfDay() const;
  std::int64_t MsOfDay() const;

  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// Whole milliseconds between two moments, fraction dropped, sign ignored.
std::int64_t AbsMillisecondsBetween(DateTime a, DateTime b);

}  // namespace vel
