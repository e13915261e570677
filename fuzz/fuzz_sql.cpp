// Statements of the dialect from untrusted text: the parser, the binder, the evaluator and
// the executor must yield rows, a count or a clear Error, never a crash, a hang or unbounded
// memory. Each input runs against fresh in-memory copies of two small tables (every field
// type, nulls and memos; a slice of a schedule), so changes never pile up between inputs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "core/error.h"
#include "database/dbf/table.h"
#include "database/dbf/table_writer.h"
#include "database/sql/executor.h"
#include "database/value_text.h"
#include "platform/files.h"
#include "support/clinic_tables.h"
#include "support/fake_clock.h"
#include "support/memory_file.h"
#include "support/temp_dir.h"

namespace {

using vel::db::FieldType;
using vel::db::Value;

using vel::testing::MemoryFile;

struct TableBytes {
  std::string dbf;
  std::string memo;  // empty: no memo file
};

struct Fixture {
  vel::testing::FakeClock clock;
  std::map<std::string, TableBytes> tables;

  Fixture() {
    vel::testing::TempDir dir;
    {
      const auto V = [](const char* s) { return Value::Character(s); };
      vel::db::TableWriter writer(dir.File("t.dbf"), vel::db::TableFormat::kVisualFoxProVarchar,
                                  {{"C", FieldType::kCharacter, 8},
                                   {"V", FieldType::kVarchar, 6, 0, true},
                                   {"N", FieldType::kNumeric, 7, 2},
                                   {"I", FieldType::kInteger},
                                   {"Y", FieldType::kCurrency},
                                   {"D", FieldType::kDate},
                                   {"T", FieldType::kDateTime},
                                   {"L", FieldType::kLogical},
                                   {"M", FieldType::kMemo},
                                   {"B", FieldType::kDouble},
                                   {"X", FieldType::kCharacter, 4, 0, true}});
      const std::vector<Value> rows[] = {
          {V("abc"), V("xy"), Value::Numeric(-1.5), Value::Integer(3), Value::Currency(12345),
           Value::FromDate(vel::Date::FromCivil({2026, 12, 8})),
           Value::FromDateTime(vel::DateTime::FromParts({2026, 12, 8}, {9, 5, 7, 0})),
           Value::Logical(true), V("memo\r\ntext"), Value::Numeric(0.25), Value::Null()},
          {V("'\"]["), Value::Null(), Value::Numeric(0), Value::Integer(-2147483647),
           Value::Currency(-1), Value::Null(), Value::Null(), Value::Logical(false), V(""),
           Value::Numeric(-1e300), V("z")},
          {V("\xc5\xb8\xe6"), V("     "), Value::Numeric(9999.99), Value::Integer(0),
           Value::Currency(0), Value::FromDate(vel::Date::FromCivil({1, 1, 1})),
           Value::FromDateTime(vel::DateTime::FromParts({9999, 12, 31}, {23, 59, 59, 0})),
           Value::Logical(true), V("2"), Value::Numeric(1e-300), V("  ")},
      };
      for (const auto& row : rows) writer.Append(row);
      writer.AppendDeleted(rows[0]);
      writer.Finish();
    }
    vel::testing::CreateM2401(dir.str(),
                              vel::testing::GenerateM2401(40, vel::Date::FromCivil({2026, 12, 6})));
    tables["t"] = {vel::testing::ReadFileBytes(dir.File("t.dbf")),
                   vel::testing::ReadFileBytes(dir.File("t.fpt"))};
    tables["m2401"] = {vel::testing::ReadFileBytes(dir.File("m2401.dbf")), ""};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  const std::string statement(reinterpret_cast<const char*>(data), size);
  vel::db::sql::ExecuteOptions options;
  options.now = fixture.clock.Now();
  options.snapshot_budget = size % 2 ? 0 : 1 << 20;  // both ways of reading results
  options.open = [](std::string_view name, bool writable) -> std::unique_ptr<vel::db::Table> {
    // As the folder's files are found: ASCII letters in either case.
    const std::string key = vel::AsciiLowered(name);
    const auto found = fixture.tables.find(key);
    if (found == fixture.tables.end()) {
      throw vel::Error("File '" + std::string(name) + ".dbf' does not exist.");
    }
    auto memo =
        found->second.memo.empty() ? nullptr : std::make_unique<MemoryFile>(found->second.memo);
    return vel::db::OpenTableFiles(key + ".dbf", std::make_unique<MemoryFile>(found->second.dbf),
                                   std::move(memo), writable, &fixture.clock);
  };
  try {
    vel::db::sql::Outcome outcome = vel::db::sql::Execute(statement, options);
    if (outcome.rows) {
      vel::db::ResultSet& rows = *outcome.rows;
      std::size_t total = 0;
      for (std::size_t c = 0; c < rows.column_count(); ++c) total += rows.column_name(c).size();
      for (std::size_t r = 0; r < rows.row_count(); ++r) {
        for (std::size_t c = 0; c < rows.column_count(); ++c) {
          total += vel::db::ValueText(rows.value(r, c)).size();
        }
      }
      if (total == static_cast<std::size_t>(-1)) return 1;
    }
  } catch (const vel::Error&) {
    // A clear failure is a fine answer to any text.
  }
  return 0;
}
