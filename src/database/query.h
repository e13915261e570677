// The one query object of the service (`SQL`): a statement text and, after Open, its result.
//
// One result at a time: setting the text closes any open result. Failures of the query
// object itself carry its name: "SQL: Cannot perform this operation on a closed dataset",
// "SQL: Field 'x' not found"; failures of the engine carry the engine's own message
// ("Syntax error.", "File 'x.dbf' does not exist.", ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "database/connection.h"
#include "database/value.h"

namespace vel::db {

class ResultSet;  // the rows of an opened select (engine detail)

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
  // carried out, then fails with "CommandText does not return a result set".
  void Open();
  // Runs the text as a statement without rows; returns how many records it changed.
  std::int64_t ExecSql();
  void Close();
  bool active() const;

  // Reading the result; all fail on a closed query (see above).
  std::int64_t RecordCount();
  void First();
  void Next();
  bool Eof();
  int FieldCount() const;  // 0 when closed
  std::string FieldName(int index);
  const Value& FieldValue(int index);
  // The value as text: null empty, dates dd.MM.yyyy, date-times with the time unless it is
  // midnight, numbers with ",", logicals True/False, characters as stored.
  std::string FieldText(int index);
  std::string FieldTextByName(std::string_view name);
  // The value as a whole number; fails when it is not one.
  std::int64_t FieldIntByName(std::string_view name);

 private:
  Connection& connection_;
  std::string text_;
  std::unique_ptr<ResultSet> result_;
};

}  // namespace vel::db
