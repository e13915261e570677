// The rows of an opened select, as the query object reads them.
#pragma once

#include <cstddef>
#include <string>

#include "database/value.h"

namespace vel::db {

class ResultSet {
 public:
  virtual ~ResultSet() = default;
  virtual std::size_t row_count() const = 0;
  virtual std::size_t column_count() const = 0;
  // Lower-case field names; exp_N for an expression in column N (1-based) without AS.
  virtual const std::string& column_name(std::size_t column) const = 0;
  // Reads one value into `out`, reusing its text's storage, so reading a large result row by
  // row allocates nothing for character fields. Fails like any statement when the row
  // cannot be read (a damaged memo, for example).
  virtual void Read(std::size_t row, std::size_t column, Value& out) = 0;
  Value value(std::size_t row, std::size_t column) {
    Value v;
    Read(row, column, v);
    return v;
  }
};

}  // namespace vel::db
