// Helpers of the structural index tests: the fixture folders beside the tests, copies of them
// in temporary folders, listings, statements run through the indexed tables, and a full
// check of an index against its table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "database/cdx/indexed_table.h"
#include "database/cdx/listing.h"
#include "database/sql/executor.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace vel::db::cdx::testing {

// The fixtures copied beside these tests (see README.md there).
inline std::filesystem::path FixtureDir() { return VEL_CDX_TEST_DIR; }

inline void CopyFiles(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    const auto target = to / entry.path().filename();
    std::filesystem::copy_file(entry.path(), target,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
}

inline std::string Listing(const std::string& folder, const std::string& table_name) {
  auto table = OpenIndexedTable(folder, table_name, false);
  StructuralIndex* index = IndexOf(*table);
  if (index == nullptr) return "(no index)";
  std::ostringstream out;
  WriteListing(*index, table_name, out);
  return out.str();
}

inline sql::Outcome RunSql(const std::string& folder, std::string_view statement, Clock& clock) {
  sql::ExecuteOptions options;
  options.open = [&](std::string_view name, bool writable) {
    return OpenIndexedTable(folder, name, writable, &clock);
  };
  options.now = clock.Now();
  return sql::Execute(statement, options);
}

// Checks every tag the engine can keep exact against the table: the tree's structure (order,
// parent entries, sibling links, root flag) and its entries against the keys computed from
// every record (for a UNIQUE tag: each entry's key is its record's and keys are distinct).
inline void ExpectIndexMatchesTable(const std::string& folder, const std::string& table_name) {
  auto table = OpenIndexedTable(folder, table_name, false);
  StructuralIndex* index = IndexOf(*table);
  ASSERT_NE(index, nullptr);
  std::vector<std::byte> records;
  table->ReadRecords(0, table->record_count(), records);
  const std::size_t length = table->record_length();
  for (const auto& tag : index->tags()) {
    if (!tag->problem().empty()) continue;
    SCOPED_TRACE("tag " + tag->name());
    TagTree tree = index->Tree(*tag);
    std::uint64_t count = 0;
    ASSERT_NO_THROW(count = tree.Verify());
    std::vector<std::pair<std::string, std::uint32_t>> stored;
    tree.Walk([&](const NodeEntry& e) { stored.emplace_back(e.key, e.record); });
    EXPECT_EQ(stored.size(), count);
    std::vector<std::pair<std::string, std::uint32_t>> expected;
    std::map<std::uint32_t, std::string> key_of;
    for (std::uint32_t r = 0; r < table->record_count(); ++r) {
      const std::span<const std::byte> record(records.data() + r * length, length);
      auto key = index->KeyOfRecord(*tag, record);
      if (!key) continue;
      expected.emplace_back(*key, r + 1);
      key_of[r + 1] = *key;
    }
    if (tag->unique()) {
      for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(key_of[stored[i].second], stored[i].first) << "record " << stored[i].second;
        if (i > 0) {
          EXPECT_NE(stored[i - 1].first, stored[i].first);
        }
      }
      continue;
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(stored.size(), expected.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      ASSERT_EQ(stored[i], expected[i]) << "entry " << i;
    }
  }
}

}  // namespace vel::db::cdx::testing
