// RunSql: runs a select on the query object with timing and logging, never failing.
#pragma once

#include <string_view>

#include "core/clock.h"
#include "core/log_writer.h"
#include "database/query.h"

namespace vel::db {

// Closes `sql`, sets the statement and opens it. A failure logs ("system",
// "ERROR SQL: " + statement) and leaves the query closed. Always logs ("sql",
// " [" + elapsed ms + "] " + statement), the time taken by `clock`, followed after a failure
// by " ERROR: " and the engine's reason.
void RunSql(Query& sql, LogWriter& log, Clock& clock, std::string_view statement);

}  // namespace vel::db
