/*
 * Builds the framed text of one query result. ExportTable opens the connection, runs the
 * statement, writes the column names and one TAB-separated line per record, and closes query and
 * connection on every path. AppendCleanValue prepares character values for those lines.
 * RefusedExport gives the same frame for a request that never reached the database.
 */
#include "publish/export_table.h"

#include <cstring>

#include "core/text.h"
#include "database/run_sql.h"
#include "database/value_text.h"
#include "publish/export_frame.h"

namespace vel {

namespace {

using export_frame::kLineEnd;

// Leaves the query closed whatever happened, before the connection is closed.
class QueryCloser {
 public:
  // Declared after the connection closer in ExportTable, so it is destroyed first and the query
  // closes before its connection.
  explicit QueryCloser(db::Query& sql) : sql_(sql) {}
  ~QueryCloser() {
    try {
      sql_.Close();
    } catch (...) {  // a destructor must not throw
    }
  }
  QueryCloser(const QueryCloser&) = delete;
  QueryCloser& operator=(const QueryCloser&) = delete;

 private:
  db::Query& sql_;
};

}  // namespace

void AppendCleanValue(std::string& line, std::string_view text) {
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty()) return;
  // Fast path: with no CR or LF the trimmed view is appended whole; otherwise it is copied without
  // them, so "  a\r\nb " becomes "ab" while inner blanks stay.
  if (std::memchr(trimmed.data(), '\n', trimmed.size()) == nullptr &&
      std::memchr(trimmed.data(), '\r', trimmed.size()) == nullptr) {
    line.append(trimmed);
    return;
  }
  for (const char c : trimmed) {
    if (c != '\r' && c != '\n') line += c;
  }
}

std::string CleanValue(std::string_view text) {
  std::string clean;
  AppendCleanValue(clean, text);
  return clean;
}

std::string ExportTable(ClinicDatabase& db, std::string_view name, std::string_view sql_text) {
  // Opened outside the try, so a connection failure propagates to the caller and no text is
  // returned.
  db.ado.Open();
  ConnectionCloser close_connection(db.ado);
  QueryCloser close_query(db.sql);
  std::string text;
  export_frame::OpenTable(text, name);
  try {
    db::RunSql(db.sql, db.log, db.clock, sql_text);
    const int columns = db.sql.FieldCount();
    text.append("<field>");
    // Every name is followed by ";", so columns a, b, c give "a;b;c;".
    for (int i = 0; i < columns; ++i) text.append(db.sql.FieldName(i)).append(";");
    text.append("</field>").append(kLineEnd);
    export_frame::OpenData(text);
    const std::int64_t records = db.sql.RecordCount();
    // Records are read only when the count is above zero.
    if (records > 0) {
      db.sql.First();
      std::size_t row = 0;
      db::ValueTextWriter writer;
      while (!db.sql.Eof()) {
        const std::size_t line_start = text.size();
        for (int i = 0; i < columns; ++i) {
          try {
            const db::Value& value = db.sql.FieldValue(i);
            // Only a character value can hold blanks at its ends or line breaks.
            if (value.kind == db::ValueKind::kCharacter) {
              AppendCleanValue(text, value.text);
            } else {
              writer.Append(text, value);
            }
          } catch (const std::exception&) {
            // A value that cannot be read spoils only its own cell; the line and the export go on.
            text.append("+++");
          }
          text.append("\t");
        }
        text.append(kLineEnd);
        if (row++ == 0) {
          // A million-row text grown by doubling would be copied over and over: take room for
          // all lines once, judged by the first with a margin.
          const std::size_t line = text.size() - line_start;
          // Example: a first line of 80 bytes and 10000 records reserve 100 × 10000 = 1,000,000
          // more bytes.
          text.reserve(text.size() + (line + line / 4) * static_cast<std::size_t>(records));
        }
        db.sql.Next();
      }
    }
    export_frame::CloseData(text);
  } catch (const std::exception& e) {
    // Lines already written stay in the text, and the error element takes the place of the data's
    // end.
    export_frame::Error(text, e.what());
  }
  export_frame::CloseTable(text);
  return text;
}

std::string ExportServerStatement(ClinicDatabase& db, std::string_view statement) {
  return ExportTable(db, "sql", statement);
}

std::string RefusedExport(std::string_view name, std::string_view message) {
  std::string text;
  export_frame::OpenTable(text, name);
  // No column names are known, so the field element is empty, and the data closes with the error.
  text.append("<field></field>").append(kLineEnd);
  export_frame::OpenData(text);
  export_frame::Error(text, message);
  export_frame::CloseTable(text);
  return text;
}

}  // namespace vel
