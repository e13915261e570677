// Small tables for the SQL layer's tests, written with the engine's own table writer.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.h"
#include "database/dbf/table.h"
#include "database/dbf/table_writer.h"
#include "database/value.h"

namespace vel::db::testing {

inline Value C(std::string_view s) { return Value::Character(std::string(s)); }
inline Value I(std::int64_t n) { return Value::Integer(n); }
inline Value N(double d) { return Value::Numeric(d); }
inline Value L(bool b) { return Value::Logical(b); }
inline Value D(int y, int m, int d) { return Value::FromDate(Date::FromCivil({y, m, d})); }
inline Value T(int y, int mo, int d, int h, int mi, int s) {
  return Value::FromDateTime(DateTime::FromParts({y, mo, d}, {h, mi, s, 0}));
}
inline Value Null() { return Value::Null(); }

// Writes `folder`/`name`.dbf (Visual FoxPro) with these rows; rows whose position is in
// `deleted` carry the deletion flag.
inline void WriteTable(const std::string& folder, const std::string& name,
                       const std::vector<FieldSpec>& fields,
                       const std::vector<std::vector<Value>>& rows,
                       const std::set<std::size_t>& deleted = {}) {
  TableWriter writer(folder + "/" + name + ".dbf", TableFormat::kVisualFoxPro, fields);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (deleted.count(i)) {
      writer.AppendDeleted(rows[i]);
    } else {
      writer.Append(rows[i]);
    }
  }
  writer.Finish();
}

}  // namespace vel::db::testing
