// A readable text of a database value, so that tests compare values with clear messages.
#pragma once

#include <string>

#include "database/value.h"

namespace vel::db::testing {

// "null", "C:'text'", "N:12.5", "I:7", "Y:35000", "D:2024-01-02",
// "T:2024-01-02 03:04:05.006", "L:T".
std::string Show(const Value& value);

}  // namespace vel::db::testing
