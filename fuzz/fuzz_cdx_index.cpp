// Structural index files from untrusted bytes: reading the tag directory, the headers, the
// expressions and every node, listing, checking, and changing entries must yield results or a
// clear Error, never a crash or a read outside the data.
//
// Input: one byte choosing the table the index belongs to (0: tdxlog, a datetime tag; 1: the
// clinic's m1005; 2: fb2p_free, collated and bitmap tags), then the .cdx bytes. The tables
// are the test fixtures, read once; everything lives in memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "database/cdx/listing.h"
#include "database/cdx/structural_index.h"
#include "database/dbf/table.h"
#include "support/memory_file.h"
#include "support/temp_dir.h"

namespace {

using vel::testing::MemoryFile;

const char* const kTables[] = {
    VEL_CDX_FIXTURES "/real/tabmenu/tdxlog.dbf",
    VEL_CDX_FIXTURES "/fixtures/small/base/m1005.dbf",
    VEL_CDX_FIXTURES "/real/foxbin2prg/fb2p_free.dbf",
};

const std::vector<std::string>& TableBytes() {
  static const std::vector<std::string> bytes = [] {
    std::vector<std::string> all;
    for (const char* path : kTables) all.push_back(vel::testing::ReadFileBytes(path));
    return all;
  }();
  return bytes;
}

void Exercise(vel::db::Table& table, const std::string& cdx) {
  auto index =
      vel::db::cdx::StructuralIndex::Open(std::make_unique<MemoryFile>(cdx), "t.cdx", table);
  std::ostringstream listing;
  vel::db::cdx::WriteListing(*index, "t", listing);
  for (const auto& tag : index->tags()) {
    if (tag->bitmap()) continue;
    try {
      index->Tree(*tag).Verify();
    } catch (const vel::Error&) {
    }
  }
  if (!index->WriteProblem().empty() || table.record_count() < 2) return;
  // Move keys around as updates would: record 1 takes record 2's bytes and back.
  std::vector<std::byte> records;
  table.ReadRecords(0, 2, records);
  const std::size_t length = table.record_length();
  const std::span<const std::byte> first(records.data(), length);
  const std::span<const std::byte> second(records.data() + length, length);
  index->PlanChange(1, first, second);
  index->Commit();
  index->PlanChange(1, second, first);
  index->PlanChange(table.record_count() + 1, {}, second);
  index->Commit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string& dbf = TableBytes()[data[0] % 3];
  const std::string cdx(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    auto table =
        vel::db::OpenTableFiles("t.dbf", std::make_unique<MemoryFile>(dbf), nullptr, false);
    Exercise(*table, cdx);
  } catch (const vel::Error&) {
  }
  return 0;
}
