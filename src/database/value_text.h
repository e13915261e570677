// The text of a database value as the query object hands it out, in the regional formats
// of core/regional.h: null empty, dates dd.MM.yyyy, date-times with the time unless it is
// exactly midnight, numbers with "," and no trailing zeros, logicals True/False, characters
// exactly as stored (trailing blanks kept). The query object, the table export and the
// command line all write values through here.
#pragma once

#include <string>

#include "core/datetime.h"
#include "database/value.h"

namespace vel::db {

std::string ValueText(const Value& value);
// The same into `out`, reusing its storage.
void AssignValueText(const Value& value, std::string& out);

// Appends value texts to a text without making a string per value. A long export is mostly
// the same few dates over and over, so the writer keeps the text of the last date it wrote.
class ValueTextWriter {
 public:
  void Append(std::string& out, const Value& value);

 private:
  const std::string& DateText(Date date);

  bool cached_ = false;
  Date cached_date_;
  std::string cached_text_;
};

}  // namespace vel::db
