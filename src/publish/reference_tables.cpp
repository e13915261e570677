/*
 * Concatenates the exports of the reference tables in the order of kTables. Each ExportTable call
 * opens and closes its own connection, so seven tables mean seven connections.
 */
#include "publish/reference_tables.h"

#include "publish/export_table.h"

namespace vel {

namespace {

struct ReferenceTable {
  const char* name;
  const char* sql;
};

// c2404 goes before c2403: the booking server reads them in this order.
constexpr ReferenceTable kTables[] = {
    {"ci003", "SELECT * FROM ci003 order by NB"},
    {"c2402", "SELECT * FROM c2402 order by period"},
    {"c2404", "SELECT * FROM c2404 order by period"},
    {"c2403", "SELECT * FROM c2403"},
    {"c2406", "SELECT * FROM c2406 WHERE DATE()<=dat AND DATE()>dat-30 Order by kw,dat"},
    {"c2409", "SELECT * FROM c2409"},
    {"ci007", "SELECT * FROM ci007"},
};

}  // namespace

std::string PublishReferenceTables(ClinicDatabase& db) {
  std::string text;
  // A connection that fails to open throws out of the loop, discarding the exports already joined.
  for (const auto& table : kTables) text += ExportTable(db, table.name, table.sql);
  return text;
}

std::string ExportGroups(ClinicDatabase& db) {
  return ExportTable(db, "ci004", "SELECT * FROM ci004");
}

}  // namespace vel
