// The one query object of the service (`SQL`): a statement text and, after Open, its result.
//
// One result at a time: setting the text closes any open result. Failures of the query
// object itself carry its name: "SQL: Cannot perform this operation on a closed dataset",
// "SQL: Field 'x' not found", "SQL: CommandText does not return a result set"; failures of
// the engine carry the engine's own message ("Syntax error.", "File 'x.dbf' does not
// exist.", ...). A statement opens the connection when it is not open yet, as a dataset of
// the data layer does, and reads its table as it is on disk at that moment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"
#include "database/result_set.h"
#include "database/value.h"

namespace vel::db {

class Query {
 public:
  explicit Query(Connection& connection);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Replaces the statement text and closes any open result.
  void SetText(std::string statement);
  const std::string& text() const { return text_; }

  // Runs the text as a select and keeps its rows. A statement that returns no rows is still
  // carried out, then fails with "SQL: CommandText does not return a result set".
  void Open();
  // Runs the text as a statement without rows; returns how many records it changed (0 for a
  // select, whose rows are not kept).
  std::int64_t ExecSql();
  // Runs the text whatever it is: a select keeps its rows as Open does and returns true; any
  // other statement sets `changed` to the records it changed and returns false.
  bool Run(std::int64_t& changed);
  void Close();
  bool active() const;

  // Reading the result; all fail on a closed query (see above). Next after the last row sets
  // Eof and leaves the last row current; the fields of an empty result read as null.
  std::int64_t RecordCount();
  void First();
  void Next();
  bool Eof();
  int FieldCount() const;  // 0 when closed
  // By position, 0-based; a position outside the columns fails with "List index out of
  // bounds (n)".
  std::string FieldName(int index);
  const Value& FieldValue(int index);  // valid until the query moves or closes
  // The value as text: null empty, dates dd.MM.yyyy, date-times with the time unless it is
  // midnight, numbers with ",", logicals True/False, characters as stored. The reference
  // stays valid until the query moves to another row or closes.
  const std::string& FieldText(int index);
  const std::string& FieldTextByName(std::string_view name);
  // The value as a whole number (null reads as 0, numbers are rounded, texts must hold a
  // whole number); fails when it is not one.
  std::int64_t FieldIntByName(std::string_view name);
  // The position of a column by name, ignoring case; fails with "SQL: Field 'x' not found".
  int FieldIndex(std::string_view name) const;

 private:
  std::unique_ptr<ResultSet> Execute(std::int64_t& changed);
  ResultSet& Result();
  void MoveTo(std::size_t row, bool eof);
  void CheckIndex(int index) const;

  Connection& connection_;
  std::string text_;
  std::unique_ptr<ResultSet> result_;
  std::size_t row_ = 0;
  bool eof_ = true;
  // The current row's values and texts, each made when first asked for; their storage is
  // reused from row to row.
  std::vector<Value> row_values_;
  std::vector<bool> row_read_;
  std::vector<std::string> row_texts_;
  std::vector<bool> row_text_made_;
};

}  // namespace vel::db
