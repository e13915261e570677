// The table export: how every table travels to the booking server.
//
//   <table name=NAME>            always
//   <field>a;b;c;</field>        when the result could be reached
//   <data>
//   v1 TAB v2 TAB v3 TAB         one line per record, values cleaned
//   </data>                      when reading finished without failure
//   <error>MESSAGE</error>       instead of what would have followed, after a failure
//   </table>                     always
//
// Every line ends with CR LF. Values are trimmed of characters up to 32 and lose every CR
// and LF; a value that cannot be read is written as "+++".
#pragma once

#include <string>
#include <string_view>

#include "database/clinic_database.h"

namespace vel {

// Runs `sql_text` and returns its export under `name`. Opens and closes the connection
// itself; a connection that cannot be opened is the caller's failure (no text is made).
std::string ExportTable(ClinicDatabase& db, std::string_view name, std::string_view sql_text);

// The booking server's own statement, run as sent (its full access to the clinic database),
// exported under the name "sql".
std::string ExportServerStatement(ClinicDatabase& db, std::string_view statement);

// A value as it goes into a record line.
std::string CleanValue(std::string_view text);
void AppendCleanValue(std::string& line, std::string_view text);

// The export of a request refused before any statement was built: the shape of a failed
// statement's export, with `message` in the error element.
std::string RefusedExport(std::string_view name, std::string_view message);

}  // namespace vel
