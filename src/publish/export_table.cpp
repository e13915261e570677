#include "publish/export_table.h"

#include <charconv>
#include <cstring>

#include "core/regional.h"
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

// Appends value texts to a record line without making a string per value. A schedule export
// is mostly the same few dates over and over, so the last date's text is kept.
class ValueWriter {
 public:
  // False when the value is of a kind it leaves to the query's own text.
  bool Append(std::string& line, const db::Value& value) {
    switch (value.kind) {
      case db::ValueKind::kNull:
        return true;
      case db::ValueKind::kCharacter:
        AppendCleanValue(line, value.text);
        return true;
      case db::ValueKind::kInteger: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value.integer).ptr;
        line.append(digits, end);
        return true;
      }
      case db::ValueKind::kDate:
        line.append(DateText(value.date()));
        return true;
      case db::ValueKind::kDateTime: {
        const DateTime moment = value.date_time();
        line.append(DateText(moment.DatePart()));
        if (moment.MsOfDay() != 0) line.append(" ").append(LongTimeText(moment));
        return true;
      }
      default:
        return false;
    }
  }

 private:
  const std::string& DateText(Date date) {
    if (!cached_ || date != cached_date_) {
      cached_text_ = ShortDateText(date);
      cached_date_ = date;
      cached_ = true;
    }
    return cached_text_;
  }

  bool cached_ = false;
  Date cached_date_;
  std::string cached_text_;
};

}  // namespace

void AppendCleanValue(std::string& line, std::string_view text) {
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty()) return;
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
  db.ado.Open();
  ConnectionCloser close_connection(db.ado);
  QueryCloser close_query(db.sql);
  std::string text = "<table name=";
  text.append(name).append(">").append(kEnd);
  try {
    db::RunSql(db.sql, db.log, db.clock, sql_text);
    const int columns = db.sql.FieldCount();
    text.append("<field>");
    for (int i = 0; i < columns; ++i) text.append(db.sql.FieldName(i)).append(";");
    AppendLine(text, "</field>");
    AppendLine(text, "<data>");
    const std::int64_t records = db.sql.RecordCount();
    if (records > 0) {
      db.sql.First();
      std::size_t row = 0;
      ValueWriter writer;
      while (!db.sql.Eof()) {
        const std::size_t line_start = text.size();
        for (int i = 0; i < columns; ++i) {
          try {
            if (!writer.Append(text, db.sql.FieldValue(i))) {
              AppendCleanValue(text, db.sql.FieldText(i));
            }
          } catch (const std::exception&) {
            text.append("+++");
          }
          text.append("\t");
        }
        text.append(kEnd);
        if (row++ == 0) {
          // A million-row text grown by doubling would be copied over and over: take room for
          // all lines once, judged by the first with a margin.
          const std::size_t line = text.size() - line_start;
          text.reserve(text.size() + (line + line / 4) * static_cast<std::size_t>(records));
        }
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

std::string ExportServerStatement(ClinicDatabase& db, std::string_view statement) {
  return ExportTable(db, "sql", statement);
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
