#include "database/run_sql.h"

#include <string>

#include "core/text.h"

namespace vel::db {

void RunSql(Query& sql, LogWriter& log, Clock& clock, std::string_view statement) {
  const DateTime start = clock.Now();
  try {
    sql.Close();
    sql.SetText(std::string(statement));
    sql.Open();
  } catch (const std::exception&) {
    // The caller learns of the failure when it reads the rows of the closed query.
    sql.Close();
    log.WriteLog("system", "ERROR SQL: " + std::string(statement));
  }
  const std::int64_t elapsed = clock.Now().ms - start.ms;
  log.WriteLog("sql", " [" + ToDecimal(elapsed) + "] " + std::string(statement));
}

}  // namespace vel::db
