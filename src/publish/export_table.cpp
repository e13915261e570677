#include "publish/export_table.h"

#include "core/text.h"
#include "database/run_sql.h"

namespace vel {

namespace {

constexpr std::string_view kEnd = "\r\n";

void AppendLine(std::string& text, std::string_view line) { text.append(line).append(kEnd); }

// Leaves the query closed whatever happened, before the connection is closed.
class QueryCloser {
 public:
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
  if (trimmed.find_first_of("\r\n") == std::string_view::npos) {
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
  db.ado.Open();
  ConnectionCloser close_connection(db.ado);
  QueryCloser close_query(db.sql);
  std::string text = "<table name=";
  text.append(name).append(">").append(kEnd);
  try {
    db::RunSql(db.sql, db.status, sql_text);
    const int columns = db.sql.FieldCount();
    text.append("<field>");
    for (int i = 0; i < columns; ++i) text.append(db.sql.FieldName(i)).append(";");
    AppendLine(text, "</field>");
    AppendLine(text, "<data>");
    if (db.sql.RecordCount() > 0) {
      db.sql.First();
      while (!db.sql.Eof()) {
        for (int i = 0; i < columns; ++i) {
          try {
            AppendCleanValue(text, db.sql.FieldText(i));
          } catch (const std::exception&) {
            text.append("+++");
          }
          text.append("\t");
        }
        text.append(kEnd);
        db.sql.Next();
      }
    }
    AppendLine(text, "</data>");
  } catch (const std::exception& e) {
    text.append("<error>").append(e.what()).append("</error>").append(kEnd);
  }
  AppendLine(text, "</table>");
  return text;
}

std::string RefusedExport(std::string_view name, std::string_view message) {
  std::string text = "<table name=";
  text.append(name).append(">").append(kEnd);
  AppendLine(text, "<field></field>");
  AppendLine(text, "<data>");
  text.append("<error>").append(message).append("</error>").append(kEnd);
  AppendLine(text, "</table>");
  return text;
}

}  // namespace vel
