// Table files from untrusted bytes: header, fields, records and memos must yield values or a
// clear Error, never a crash or a read outside the data; writes into such files must stay
// inside their bounds too.
//
// Input: two bytes (little-endian) giving the length of the .dbf part, the .dbf part, then
// the memo file (.fpt for FoxPro formats, .dbt for dBase III). Both live in memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "database/dbf/table.h"
#include "platform/files.h"
#include "support/memory_file.h"

namespace {

using vel::testing::MemoryFile;

class FixedClock final : public vel::Clock {
 public:
  vel::DateTime Now() override { return vel::DateTime::FromParts({2026, 12, 8}, {10, 0, 0}); }
  void Sleep(std::chrono::milliseconds) override {}
};

vel::db::Value SampleValue(vel::db::FieldType type, std::uint8_t choice) {
  using vel::db::FieldType;
  using vel::db::Value;
  if (choice % 5 == 0) return Value::Null();
  switch (type) {
    case FieldType::kNumeric:
    case FieldType::kFloat:
    case FieldType::kDouble:
      return Value::Numeric(choice % 2 ? -12.375 : 1e18);
    case FieldType::kInteger:
      return Value::Integer(choice % 2 ? 7 : 4294967296LL);
    case FieldType::kCurrency:
      return Value::Currency(123456);
    case FieldType::kDate:
      return Value::FromDate(vel::Date::FromCivil({2026, 12, 8}));
    case FieldType::kDateTime:
      return Value::FromDateTime(vel::DateTime::FromParts({2026, 12, 8}, {1, 2, 3}));
    case FieldType::kLogical:
      return Value::Logical(choice % 2 == 1);
    default:
      return Value::Character(std::string(choice % 70, 'x'));
  }
}

void ReadAll(vel::db::Table& table) {
  std::vector<std::byte> records;
  const std::uint32_t count = std::min<std::uint32_t>(table.record_count(), 64);
  table.ReadRecords(0, count, records);
  const std::size_t length = table.record_length();
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto record = std::span<const std::byte>(records).subspan(i * length, length);
    table.IsDeleted(record);
    for (std::size_t f = 0; f < table.fields().size(); ++f) {
      table.IsNull(record, f);
      table.CharacterView(record, f);
      try {
        table.Decode(record, f);
      } catch (const vel::Error&) {
        // A damaged memo fails only its own field.
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t dbf_size = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  const auto* bytes = reinterpret_cast<const char*>(data + 2);
  const std::uint8_t choice = data[size - 1];
  FixedClock clock;
  try {
    auto table = vel::db::OpenTableFiles(
        "f.dbf", std::make_unique<MemoryFile>(std::string(bytes, dbf_size)),
        std::make_unique<MemoryFile>(std::string(bytes + dbf_size, size - 2 - dbf_size)), true,
        &clock);
    ReadAll(*table);
    std::vector<std::pair<std::size_t, vel::db::Value>> values;
    for (std::size_t f = 0; f < table->fields().size(); ++f) {
      values.emplace_back(
          f, SampleValue(table->fields()[f].type, static_cast<std::uint8_t>(choice + f)));
    }
    const auto attempt = [](auto&& write) {
      try {
        write();
      } catch (const vel::Error&) {
      }
    };
    attempt([&] { table->AppendRecord(values); });
    if (table->record_count() > 0) {
      attempt([&] { table->UpdateRecord(0, values); });
      attempt([&] { table->DeleteRecord(table->record_count() - 1); });
    }
    ReadAll(*table);
  } catch (const vel::Error&) {
    // A damaged table is refused with a clear error: that is the expected outcome.
  }
  return 0;
}
