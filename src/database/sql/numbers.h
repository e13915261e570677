// Numbers and dates as the dialect computes with them: conversions that can never overflow,
// decimal texts rounded half away from zero, and the range of valid dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "database/sql/datum.h"

namespace vel::db::sql {

// The value of an integer, numeric or currency datum.
double AsDouble(const Datum& d);

// The whole part of `value` (truncated toward zero) when it is finite and within +-10^15.
std::optional<std::int64_t> WholeOf(double value);
// The whole number of a numeric datum; fails with `message` when it has none.
std::int64_t WholeArgument(const Datum& d, const char* message);

// `value` with exactly `decimals` decimals (0..18), rounded half away from zero on its
// shortest decimal form, with '.' as the separator.
std::string FixedText(double value, int decimals);

// STR(n, length, decimals): right-aligned in `length` bytes; fewer decimals when they do not
// fit, asterisks when the whole part does not.
std::string StrText(const Datum& number, int length, int decimals);

// Dates from 0001-01-01 through 9999-12-31.
bool DateInRange(std::int64_t days);
bool DateTimeInRange(std::int64_t ms);

}  // namespace vel::db::sql
