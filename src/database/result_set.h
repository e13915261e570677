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
  // Fails like any statement when the row cannot be read (a damaged memo, for example).
  virtual Value value(std::size_t row, std::size_t column) = 0;
};

}  // namespace vel::db
