#include "database/run_sql.h"

#include <string>

#include "core/text.h"

namespace vel::db {

void RunSql(Query& sql, LogWriter& log, Clock& clock, std::string_view statement) {
  const DateTime start = clock.Now();
  std::string reason;
  try {
    sql.Close();
    sql.SetText(std::string(statement));
    sql.Open();
  } catch (const std::exception& e) {
    // The caller learns of the failure when it reads the rows of the closed query, which
    // no longer says why: the timed line keeps the engine's reason for the operator.
    sql.Close();
    reason = e.what();
    log.WriteLog("system", "ERROR SQL: " + std::string(statement));
  }
  const std::int64_t elapsed = clock.Now().ms - start.ms;
  std::string line = " [" + ToDecimal(elapsed) + "] " + std::string(statement);
  if (!reason.empty()) line += " ERROR: " + reason;
  log.WriteLog("sql", line);
}

}  // namespace vel::db
