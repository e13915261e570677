// The text of a database value as the query object hands it out, in the regional formats
// of core/regional.h: null empty, dates dd.MM.yyyy, date-times with the time unless it is
// exactly midnight, numbers with "," and no trailing zeros, logicals True/False, characters
// exactly as stored (trailing blanks kept).
#pragma once

#include <string>

#include "database/value.h"

namespace vel::db {

std::string ValueText(const Value& value);
// The same into `out`, reusing its storage.
void AssignValueText(const Value& value, std::string& out);

}  // namespace vel::db
