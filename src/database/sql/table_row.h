// The fields of one raw record of a table file, as the evaluator reads them.
//
// Character fields are handed out as views of the record's bytes, so a scan decodes no text
// it does not need; every other field is decoded by the table once per row at most, and not
// at all when its bytes are those of the previous record read (a schedule holds hundreds of
// slots per day: the day is decoded once for all of them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "database/dbf/table.h"
#include "database/sql/evaluator.h"

namespace vel::db::sql {

class TableRow final : public RowAccessor {
 public:
  explicit TableRow(Table& table);

  // The record the next Field calls read; it must stay in place until the next call.
  void SetRecord(std::span<const std::byte> record) {
    record_ = record;
    ++generation_;
  }
  std::span<const std::byte> record() const { return record_; }

  Datum Field(std::size_t index, Scratch& scratch) override;

 private:
  enum class Access : std::uint8_t {
    kBytes,   // a C field without a null bit: exactly its bytes
    kView,    // other C, V and Q fields: the table's view, unless null
    kRecent,  // a fixed-width field whose value follows from its bytes alone
    kDecode,  // memo fields and fields with a null bit
  };
  struct Plan {
    Access access = Access::kDecode;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  struct Cached {
    std::uint64_t generation = 0;
    Datum datum;
  };
  // The last decoded bytes of a kRecent field and their value.
  struct Recent {
    bool valid = false;
    std::vector<std::byte> bytes;
    Datum datum;
  };

  Datum Read(std::size_t index, Scratch& scratch);

  Table& table_;
  std::vector<Plan> plans_;
  std::vector<Cached> cache_;
  std::vector<Recent> recent_;
  std::span<const std::byte> record_;
  std::uint64_t generation_ = 1;
};

}  // namespace vel::db::sql
