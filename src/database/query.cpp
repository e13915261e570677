/*
 * Query holds one statement text and at most one result set. Open, Run and ExecSql all go through
 * Execute, which drops the previous result, opens the connection and gives the engine a callback
 * for opening tables from the connection's folder. A kept result is read through a cursor made of
 * row_ and eof_. Each column's value and text form are cached for the current row; MoveTo marks
 * them unmade, so reading one field repeatedly costs a single Read from the result set.
 */
#include "database/query.h"

#include <cmath>

#include "core/error.h"
#include "core/text.h"
#include "database/dbf/table.h"
#include "database/result_set.h"
#include "database/sql/executor.h"
#include "database/sql/lexer.h"
#include "database/value_text.h"

namespace vel::db {

namespace {

// The failures of the query object itself carry its name, as the data layer reports them.
constexpr const char* kQueryName = "SQL";
constexpr const char* kQueryErrorKind = "EDatabaseError";

[[noreturn]] void QueryFailure(const std::string& message) {
  throw Error(std::string(kQueryName) + ": " + message, kQueryErrorKind);
}

}  // namespace

Query::Query(Connection& connection) : connection_(connection) {}

Query::~Query() = default;

void Query::SetText(std::string statement) {
  Close();
  text_ = std::move(statement);
}

// options.now is taken once, so every row of the statement sees the same time. The connection is
// told of the statement each time the engine opens a table. A null result means the statement gave
// no rows.
std::unique_ptr<ResultSet> Query::Execute(std::int64_t& changed) {
  Close();
  connection_.Open();
  sql::ExecuteOptions options;
  options.now = connection_.clock().Now();
  options.open = [this](std::string_view name, bool writable) {
    connection_.NotifyBeforeStatement(text_);
    return OpenTable(connection_.folder(), name, writable, &connection_.clock());
  };
  sql::Outcome outcome = sql::Execute(text_, options);
  changed = outcome.changed;
  return std::move(outcome.rows);
}

void Query::Open() {
  std::int64_t changed = 0;
  std::unique_ptr<ResultSet> rows = Execute(changed);
  // The statement has already been carried out here, so its changes stay even though Open fails.
  if (!rows) QueryFailure("CommandText does not return a result set");
  result_ = std::move(rows);
  // Caches sized to the columns; First then sizes the read flags through MoveTo.
  row_values_.assign(result_->column_count(), Value());
  row_texts_.assign(result_->column_count(), std::string());
  First();
}

bool Query::Run(std::int64_t& changed) {
  changed = 0;
  std::unique_ptr<ResultSet> rows = Execute(changed);
  if (!rows) return false;
  result_ = std::move(rows);
  row_values_.assign(result_->column_count(), Value());
  row_texts_.assign(result_->column_count(), std::string());
  First();
  return true;
}

std::int64_t Query::ExecSql() {
  std::int64_t changed = 0;
  const std::unique_ptr<ResultSet> rows = Execute(changed);
  // A select's rows are discarded and 0 is returned, whatever count the engine reported.
  return rows ? 0 : changed;
}

// Afterwards FieldCount is 0 and every reader except FieldCount fails through Result or
// CheckIndex.
void Query::Close() {
  result_.reset();
  row_ = 0;
  eof_ = true;
  row_values_.clear();
  row_read_.clear();
  row_texts_.clear();
  row_text_made_.clear();
}

bool Query::active() const { return result_ != nullptr; }

ResultSet& Query::Result() {
  if (!result_) QueryFailure("Cannot perform this operation on a closed dataset");
  return *result_;
}

std::int64_t Query::RecordCount() { return static_cast<std::int64_t>(Result().row_count()); }

// An empty result sits at row 0 with Eof already true.
void Query::First() { MoveTo(0, Result().row_count() == 0); }

void Query::Next() {
  ResultSet& result = Result();
  // With 3 rows and row_ at 2, Next only sets eof_. The cached values of row 2 stay valid because
  // MoveTo is not called.
  if (row_ + 1 < result.row_count()) {
    MoveTo(row_ + 1, false);
  } else {
    eof_ = true;  // the last row stays the current one
  }
}

bool Query::Eof() {
  // Called only for its check, so Eof on a closed query fails instead of returning true.
  Result();
  return eof_;
}

void Query::MoveTo(std::size_t row, bool eof) {
  row_ = row;
  eof_ = eof;
  // Marks every column unmade while keeping the storage of row_values_ and row_texts_ for reuse.
  row_read_.assign(result_->column_count(), false);
  row_text_made_.assign(result_->column_count(), false);
}

int Query::FieldCount() const { return result_ ? static_cast<int>(result_->column_count()) : 0; }

// FieldCount is 0 when closed, so any index then fails here with the list error, not the
// closed-dataset message.
void Query::CheckIndex(int index) const {
  if (index < 0 || index >= FieldCount()) {
    throw Error("List index out of bounds (" + ToDecimal(index) + ")", "EListError");
  }
}

std::string Query::FieldName(int index) {
  CheckIndex(index);
  return result_->column_name(static_cast<std::size_t>(index));
}

const Value& Query::FieldValue(int index) {
  CheckIndex(index);
  const auto i = static_cast<std::size_t>(index);
  if (!row_read_[i]) {
    // An empty result has no current row: its fields read as null.
    if (result_->row_count() == 0) {
      row_values_[i] = Value::Null();
    } else {
      result_->Read(row_, i, row_values_[i]);
    }
    row_read_[i] = true;
  }
  return row_values_[i];
}

const std::string& Query::FieldText(int index) {
  const Value& value = FieldValue(index);
  const auto i = static_cast<std::size_t>(index);
  if (!row_text_made_[i]) {
    // Formed from the cached value, so the text and the value always come from the same read.
    AssignValueText(value, row_texts_[i]);
    row_text_made_[i] = true;
  }
  return row_texts_[i];
}

int Query::FieldIndex(std::string_view name) const {
  for (int i = 0; i < FieldCount(); ++i) {
    if (sql::NameIs(result_->column_name(static_cast<std::size_t>(i)), name)) return i;
  }
  QueryFailure("Field '" + std::string(name) + "' not found");
}

const std::string& Query::FieldTextByName(std::string_view name) {
  return FieldText(FieldIndex(name));
}

std::int64_t Query::FieldIntByName(std::string_view name) {
  const int index = FieldIndex(name);
  const Value& value = FieldValue(index);
  switch (value.kind) {
    case ValueKind::kNull:
      return 0;
    case ValueKind::kInteger:
      return value.integer;
    case ValueKind::kCurrency:
      // Currency is held as an integer scaled by 10000: 125000 is 12.5, and llround gives 13.
      return static_cast<std::int64_t>(std::llround(static_cast<double>(value.integer) / 10000.0));
    case ValueKind::kNumeric:
      // Magnitudes of 9e18 or more might not fit in 64 bits; they fall through to the failure
      // below.
      if (std::fabs(value.number) < 9e18) return std::llround(value.number);
      break;
    case ValueKind::kCharacter:
      // Surrounding blanks are trimmed first, so " 42 " reads as 42.
      if (const auto n = ParseInt64(Trim(value.text))) return *n;
      throw Error("'" + value.text + "' is not a valid integer value", "EConvertError");
    // Other kinds, such as dates and logicals, fail with the field's name.
    default:
      break;
  }
  QueryFailure("Field '" + std::string(name) + "' cannot be read as an integer");
}

}  // namespace vel::db
