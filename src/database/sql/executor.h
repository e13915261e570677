// Runs one statement of the dialect against the tables of a folder.
//
// Every statement opens its table at the moment it runs, since the desk program changes the
// tables between statements. A select keeps the numbers of the matching records, in result
// order, and a copy of their bytes while the copy stays small; larger results read their
// records again when a row is visited. UPDATE and DELETE lock every matching record as the
// desk program locks records (all of them before the first write: a record the desk holds
// fails the statement with nothing written), then re-read each and write it only if the WHERE
// condition still holds on those fresh bytes, so a record the desk program changed in the
// meantime is judged on what it holds now and cannot change until it is written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/datetime.h"
#include "database/dbf/table.h"
#include "database/result_set.h"

namespace vel::db::sql {

// Called once per statement, after it has been parsed and just before it reads its table.
using TableOpener = std::function<std::unique_ptr<Table>(std::string_view name, bool writable)>;

struct ExecuteOptions {
  TableOpener open;
  DateTime now;  // DATE() and DATETIME() of the statement
  // A select keeps a copy of its records up to this many bytes (see above).
  std::size_t snapshot_budget = 8u << 20;
};

struct Outcome {
  std::unique_ptr<ResultSet> rows;  // a select's rows; null for the other statements
  std::int64_t changed = 0;         // records written by UPDATE, INSERT or DELETE
};

Outcome Execute(std::string_view statement, const ExecuteOptions& options);

}  // namespace vel::db::sql
