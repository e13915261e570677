// The fields of one raw record of a table file, as the evaluator reads them.
//
// Character fields are handed out as views of the record's bytes, so a scan decodes no text
// it does not need; every other field is decoded by the table once per row at most.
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
  struct Cached {
    std::uint64_t generation = 0;
    Datum datum;
  };

  Table& table_;
  std::vector<bool> viewable_;  // C, V and Q fields: read in place
  std::vector<Cached> cache_;
  std::span<const std::byte> record_;
  std::uint64_t generation_ = 1;
};

}  // namespace vel::db::sql
