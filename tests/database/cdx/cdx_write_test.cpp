// Keeping structural indexes exact: the reference edits replayed with the engine's own
// statements, updates and appends of tables the desk engine wrote, collated tags made by our
// own writer, the self-check, tags the engine cannot keep, and many random changes on a large
// table followed by a full check of every tag.
#include <gtest/gtest.h>

#include <random>

#include "cdx_test_support.h"
#include "core/error.h"
#include "database/dbf/table_writer.h"
#include "database/table_fixture.h"

namespace vel::db::cdx {
namespace {

using db::testing::C;
using db::testing::D;
using db::testing::I;
using testing::CopyFiles;
using testing::ExpectIndexMatchesTable;
using testing::FixtureDir;
using testing::Listing;
using testing::RunSql;
using vel::testing::ReadFileBytes;

// Runs the action and returns the message of an Error it throws, or the text "(no error)" if it
// finishes normally. Exceptions of other types are not caught. Because the tests compare this
// result with exact messages, a missing error shows up in the failure output as "(no error)".
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// The statements of edits.sql per state ("-- s01" ... lines start a state).
std::vector<std::pair<std::string, std::vector<std::string>>> ReadEdits() {
  // The whole file is split on '\n'. A trailing '\r' is removed from each line, so a file with
  // CRLF line endings yields the same states.
  std::string text = ReadFileBytes(FixtureDir() / "fixtures/small/edits.sql");
  std::vector<std::pair<std::string, std::vector<std::string>>> states;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // When the last line has no newline, end is text.size(), so pos moves past the end and the
    // loop stops.
    pos = end + 1;
    // A state header is exactly six characters beginning "-- s", such as "-- s01", and substr(3)
    // keeps "s01". Longer lines that begin "-- s" fall through to the next branch and are dropped
    // as comments. Text before the first header is dropped because states is still empty. Each
    // remaining line counts as one statement.
    if (line.rfind("-- s", 0) == 0 && line.size() == 6) {
      states.emplace_back(line.substr(3), std::vector<std::string>{});
    } else if (!line.empty() && line.rfind("--", 0) != 0 && !states.empty()) {
      states.back().second.push_back(line);
    }
  }
  return states;
}

// The header and records of a table file, without the last-update date (header bytes 1-3)
// and the end-of-file mark (which the other engine leaves out).
std::string RecordsOf(const std::filesystem::path& dbf) {
  // Files shorter than 12 bytes come back unchanged, since the header fields read below would lie
  // out of range.
  std::string bytes = ReadFileBytes(dbf);
  if (bytes.size() < 12) return bytes;
  // Bytes 1-3 are overwritten with dots, so tables that differ only in their update date compare
  // equal.
  bytes.replace(1, 3, "...");
  // Reads a little-endian 16-bit number. Offset 8 holds the header length and offset 10 the record
  // length.
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  // The record count is assembled from bytes 4-6, low byte first.
  const std::size_t count = static_cast<unsigned char>(bytes[4]) |
                            (static_cast<std::size_t>(static_cast<unsigned char>(bytes[5])) << 8) |
                            (static_cast<std::size_t>(static_cast<unsigned char>(bytes[6])) << 16);
  // Keeps the header plus count records and cuts off anything after them, such as the end-of-file
  // mark. For example, a header of 296 bytes with 3 records of 100 bytes keeps 596 bytes.
  return bytes.substr(0, u16(8) + count * u16(10));
}

// All states are applied in order to one copy of the base files, so each state starts from the
// result of the one before.
TEST(IndexWriteTest, ReplaysTheReferenceEditsEntryForEntry) {
  vel::testing::TempDir dir;
  vel::testing::FakeClock clock;
  CopyFiles(FixtureDir() / "fixtures/small/base", dir.path());
  // Every statement of a state must change exactly one record. After each state, the listing is
  // compared with the state's .lst file, the table is compared with RecordsOf, and the index gets
  // a full check.
  const auto states = ReadEdits();
  ASSERT_EQ(states.size(), 9u);
  for (const auto& [state, statements] : states) {
    SCOPED_TRACE(state);
    const std::string table = state == "s09" ? "m1005" : "m2401";
    const auto expected = FixtureDir() / "fixtures/small" / state;
    // Read before the statements run, so that s02 can prove the index file was left byte for byte
    // as it was.
    const std::string cdx_before = ReadFileBytes(dir.path() / (table + ".cdx"));
    if (state == "s07") {
      // A RECALL, which only the desk program does: continue from its files.
      CopyFiles(expected, dir.path());
      continue;
    }
    for (const std::string& statement : statements) {
      EXPECT_EQ(RunSql(dir.str(), statement, clock).changed, 1) << statement;
    }
    EXPECT_EQ(Listing(dir.str(), table), ReadFileBytes(expected / (table + ".lst")));
    EXPECT_EQ(RecordsOf(dir.path() / (table + ".dbf")), RecordsOf(expected / (table + ".dbf")));
    if (state == "s02") {
      // No tag uses the changed field: the index is not touched at all.
      EXPECT_EQ(ReadFileBytes(dir.path() / (table + ".cdx")), cdx_before);
    }
    ExpectIndexMatchesTable(dir.str(), table);
  }
}

// Runs three updates on an index written by the desk engine. The first moves one row's productid,
// the second raises quantity on many rows, and the third gives each row of order 10250 its own new
// orderid derived from its productid. Then 40 rows are appended and the two rows of order 10249
// are deleted. A full check follows, along with spot checks of single listing lines.
TEST(IndexWriteTest, UpdatesAndAppendsKeepADeskEngineIndexExact) {
  vel::testing::TempDir dir;
  vel::testing::FakeClock clock;
  CopyFiles(FixtureDir() / "real/northwind", dir.path());
  const std::string before = Listing(dir.str(), "orderdetails");
  EXPECT_EQ(
      RunSql(dir.str(),
             "UPDATE orderdetails SET productid = 77 WHERE orderid = 10248 AND productid = 11",
             clock)
          .changed,
      1);
  EXPECT_GT(RunSql(dir.str(),
                   "UPDATE orderdetails SET quantity = quantity + 1 WHERE orderid < 10300", clock)
                .changed,
            0);
  EXPECT_GT(
      RunSql(dir.str(), "UPDATE orderdetails SET orderid = 20000 + productid WHERE orderid = 10250",
             clock)
          .changed,
      0);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(RunSql(dir.str(),
                     "INSERT INTO orderdetails (orderid, productid, quantity) VALUES (30000, " +
                         std::to_string(i) + ", 1)",
                     clock)
                  .changed,
              1);
  }
  EXPECT_EQ(RunSql(dir.str(), "DELETE FROM orderdetails WHERE orderid = 10249", clock).changed, 2);
  ExpectIndexMatchesTable(dir.str(), "orderdetails");
  const std::string after = Listing(dir.str(), "orderdetails");
  EXPECT_NE(after, before);
  // A listing entry reads tag, key bytes in hex and record number, separated by tabs. Record 1 is
  // the row whose productid became 77.
  EXPECT_NE(after.find("PRIMARYKEY\t2020202020313032343820202020202020203737\t1\n"),
            std::string::npos);
  EXPECT_NE(after.find("PRODUCTID\t8000004d\t1\n"), std::string::npos);  // 77 for record 1
  // This is the header line of the ORDERID tag, and entries gives its count after the appends and
  // the deletion.
  EXPECT_NE(after.find("# tag ORDERID keylen 4 opt 0x60 desc 0 collate MACHINE key orderid for - "
                       "entries 2195\n"),
            std::string::npos);
}

// Both statements must fail on the PRIMARYKEY tag. Both files must then be byte for byte as
// before, which shows that uniqueness is checked before anything is written.
TEST(IndexWriteTest, CandidateKeyRefusesADuplicateAndWritesNothing) {
  vel::testing::TempDir dir;
  vel::testing::FakeClock clock;
  CopyFiles(FixtureDir() / "real/northwind", dir.path());
  const std::string dbf = ReadFileBytes(dir.path() / "orderdetails.dbf");
  const std::string cdx = ReadFileBytes(dir.path() / "orderdetails.cdx");
  // Order 10248 already has product 42.
  EXPECT_EQ(ErrorOf([&] {
              RunSql(
                  dir.str(),
                  "UPDATE orderdetails SET productid = 42 WHERE orderid = 10248 AND productid = 11",
                  clock);
            }),
            "Uniqueness of index PRIMARYKEY is violated.");
  // The insert gives a pair that PRIMARYKEY already holds, so it is refused in the same way as the
  // update.
  EXPECT_EQ(ErrorOf([&] {
              RunSql(dir.str(), "INSERT INTO orderdetails (orderid, productid) VALUES (10248, 72)",
                     clock);
            }),
            "Uniqueness of index PRIMARYKEY is violated.");
  EXPECT_EQ(ReadFileBytes(dir.path() / "orderdetails.dbf"), dbf);
  EXPECT_EQ(ReadFileBytes(dir.path() / "orderdetails.cdx"), cdx);
}

// A key the engine computes differently from the one stored (here: the table changed behind
// the index's back) stops the write before anything is written.
TEST(IndexWriteTest, SelfCheckRefusesAWriteOnAStaleIndex) {
  // OpenTable opens the table without its index, so changing FIOL of record 5 leaves the FIOL
  // tag's stored key out of date.
  vel::testing::TempDir dir;
  vel::testing::FakeClock clock;
  CopyFiles(FixtureDir() / "fixtures/small/base", dir.path());
  {
    auto table = OpenTable(dir.str(), "m2401", true, &clock);
    // UpdateRecord takes a zero-based index: 4 is the record that messages and index entries
    // number as 5, because they count from 1, as r + 1 does in ExpectIndexMatchesTable.
    table->UpdateRecord(4, {{*table->FindField("FIOL"), C("Stale")}});
  }
  // Snapshots are taken after the stale change, so the comparisons below cover only the refused
  // write.
  const std::string dbf = ReadFileBytes(dir.path() / "m2401.dbf");
  const std::string cdx = ReadFileBytes(dir.path() / "m2401.cdx");
  const std::string message =
      ErrorOf([&] { RunSql(dir.str(), "UPDATE m2401 SET tel = 7 WHERE fiol = 'Stale'", clock); });
  EXPECT_NE(message.find("tag FIOL"), std::string::npos) << message;
  EXPECT_NE(message.find("record 5"), std::string::npos) << message;
  EXPECT_EQ(ReadFileBytes(dir.path() / "m2401.dbf"), dbf);
  EXPECT_EQ(ReadFileBytes(dir.path() / "m2401.cdx"), cdx);
  // Other records still change, with their keys.
  EXPECT_GE(
      RunSql(dir.str(), "UPDATE m2401 SET kl = kl + 1 WHERE tel = 1 AND fiol <> 'Stale'", clock)
          .changed,
      1);
}

// The folder of fixtures, the table, an update statement that must be refused, the tag the message
// must name, and a fragment of the reason it must give.
struct ReadOnlyCase {
  const char* folder;
  const char* table;
  const char* update;
  const char* tag;
  const char* reason;
};

class ReadOnlyTagTest : public ::testing::TestWithParam<ReadOnlyCase> {};

// A SELECT must still return rows. Both the given update and a DELETE of every row must fail with
// a message containing "tag NAME:" and the reason, and both files must stay unchanged.
TEST_P(ReadOnlyTagTest, ReadsButRefusesEveryWrite) {
  const ReadOnlyCase& c = GetParam();
  vel::testing::TempDir dir;
  vel::testing::FakeClock clock;
  CopyFiles(FixtureDir() / c.folder, dir.path());
  const std::string dbf = ReadFileBytes(dir.path() / (std::string(c.table) + ".dbf"));
  const std::string cdx = ReadFileBytes(dir.path() / (std::string(c.table) + ".cdx"));
  auto rows = RunSql(dir.str(), std::string("SELECT * FROM ") + c.table, clock).rows;
  ASSERT_NE(rows, nullptr);
  for (const std::string& statement :
       {std::string(c.update), std::string("DELETE FROM ") + c.table}) {
    const std::string message = ErrorOf([&] { RunSql(dir.str(), statement, clock); });
    EXPECT_NE(message.find(std::string("tag ") + c.tag + ":"), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
  EXPECT_EQ(ReadFileBytes(dir.path() / (std::string(c.table) + ".dbf")), dbf);
  EXPECT_EQ(ReadFileBytes(dir.path() / (std::string(c.table) + ".cdx")), cdx);
}

// One case for each reason a tag is kept read-only: a bitmap tag, a tag that compares texts, and a
// long tag name.
INSTANTIATE_TEST_SUITE_P(
    Tags, ReadOnlyTagTest,
    ::testing::Values(ReadOnlyCase{"real/foxbin2prg", "fb2p_dbf", "UPDATE fb2p_dbf SET edad = 40",
                                   "NOTDELETED", "bitmap"},
                      ReadOnlyCase{"real/foxbin2prg", "fb2p_depto",
                                   "UPDATE fb2p_depto SET descrip = 'x'", "DEPTO",
                                   "compares texts"},
                      ReadOnlyCase{"real/northwind", "orders", "UPDATE orders SET freight = 1",
                                   "SHIPPEDDAT", "long name"}));

// Names in Russian order, with letters the weight tables treat specially (Ё, Г, Ґ).
const char* const kRussianNames[] = {
    "\xC5\xE3\xEE\xF0\xEE\xE2",      // Егоров
    "\xA8\xEB\xEA\xE8\xED",          // Ёлкин
    "\xE6\xF3\xEA\xEE\xE2",          // жуков
    "\xC3\xF0\xE0\xF7",              // Грач
    "\xA5\xE0\xE4\xE8\xE9",          // Ґадий
    "\xE0\xED\xE4\xF0\xE5\xE5\xE2",  // андреев
    "Smith",
    "\xDF\xEA\xEE\xE2\xEB\xE5\xE2",  // Яковлев
};

// A RUSSIAN-collated tag made by the engine's own writer stays exact under updates, appends
// and deletions, and orders names as the collation does.
TEST(IndexWriteTest, RussianTagMadeByTheWriterStaysExact) {
  // The generator is seeded, so every run builds the same 2000 rows. Each row takes one of the 8
  // names, KW = i % 97 (0 to 96), and a date with month 1-12 and day 1-28.
  vel::testing::TempDir dir;
  vel::testing::FakeClock clock;
  std::vector<std::vector<Value>> rows;
  std::mt19937 random(14);
  for (int i = 0; i < 2000; ++i) {
    rows.push_back({C(kRussianNames[random() % 8]), I(i % 97), D(2024, 1 + i % 12, 1 + i % 28)});
  }
  db::testing::WriteTable(
      dir.str(), "pac",
      {{"FIOL", FieldType::kCharacter, 20}, {"KW", FieldType::kInteger}, {"DAT", FieldType::kDate}},
      rows);
  // UFIOL has the filter KW <> 0, so rows with KW 0 get no entry: KeyOfRecord returns nothing for
  // them, and ExpectIndexMatchesTable leaves them out of the expected list.
  CreateStructuralIndex(dir.File("pac.dbf"), {{"FIOL", "FIOL", "", "RUSSIAN"},
                                              {"UFIOL", "UPPER(FIOL)", "KW <> 0", "RUSSIAN"},
                                              {"SLOT", "DTOS(DAT)+STR(KW,5)", "", ""},
                                              {"KW", "KW", "", "", true}});
  ExpectIndexMatchesTable(dir.str(), "pac");
  // Each update moves every row with a random kw to one name and one new kw, so it may change many
  // rows or none; the results are not checked here. Every tenth pass also inserts a row with kw =
  // i (0, 10, … 290), so kw values above 96 appear.
  for (int i = 0; i < 300; ++i) {
    const std::string name = kRussianNames[random() % 8];
    const int kw = static_cast<int>(random() % 97);
    RunSql(dir.str(),
           "UPDATE pac SET fiol = '" + name + "', kw = " + std::to_string(random() % 97) +
               " WHERE kw = " + std::to_string(kw),
           clock);
    if (i % 10 == 0) {
      RunSql(dir.str(),
             "INSERT INTO pac (fiol, kw, dat) VALUES ('" + name + "', " + std::to_string(i) +
                 ", {^2025-01-01})",
             clock);
    }
  }
  // Removes every row that currently has kw 3, taking their entries out of all four tags.
  RunSql(dir.str(), "DELETE FROM pac WHERE kw = 3", clock);
  ExpectIndexMatchesTable(dir.str(), "pac");

  // The tag's order: Егоров < Ёлкин < жуков, Грач and Ґадий by their secondaries.
  auto table = OpenIndexedTable(dir.str(), "pac", false);
  StructuralIndex& index = *IndexOf(*table);
  const Tag& fiol = *index.FindTag("fiol");
  EXPECT_EQ(fiol.collation(), "RUSSIAN");
  // The key is 40 bytes, twice the 20-character width of FIOL.
  EXPECT_EQ(fiol.key_length(), 40u);
  EXPECT_LT(index.KeyOfValue(fiol, C("\xC5\xE3\xEE\xF0\xEE\xE2")),
            index.KeyOfValue(fiol, C("\xA8\xEB\xEA\xE8\xED")));
  EXPECT_LT(index.KeyOfValue(fiol, C("\xA8\xEB\xEA\xE8\xED")),
            index.KeyOfValue(fiol, C("\xE6\xF3\xEA\xEE\xE2")));
  EXPECT_EQ(index.KeyOfValue(fiol, C("\xC3\xF0\xE0\xF7")),
            index.KeyOfValue(fiol, C("\xE3\xD0\xC0\xD7")));  // case does not count
}

// The seek interface: first entry >= a key, then in order.
TEST(IndexSeekTest, FindsTheFirstEntryAtOrAfterAKey) {
  // The fixture is opened in place and read-only, because this test never writes.
  auto table = OpenIndexedTable((FixtureDir() / "fixtures/small/base").string(), "m2401", false);
  StructuralIndex& index = *IndexOf(*table);
  const Tag& slot = *index.FindTag("SLOT");
  // KeyOfValue turns a value into the tag's key bytes. The 18 characters here are 8 date digits, a
  // 5-character time and a 5-wide code, matching DTOS(DAT)+TIM+STR(KW,5).
  const std::string key = index.KeyOfValue(slot, C("2024121419:00   15"));
  // Seek returns a cursor on the first entry whose key is at or after the given key. Here an equal
  // entry exists, so its key comes back unchanged.
  TagCursor cursor = index.Seek(slot, key);
  ASSERT_TRUE(cursor.valid());
  EXPECT_EQ(cursor.key(), key);
  std::vector<std::byte> record;
  // Cursor record numbers start at 1, while ReadRecords takes a zero-based index.
  table->ReadRecords(cursor.record() - 1, 1, record);
  EXPECT_EQ(index.KeyOfRecord(slot, record), key);
  std::string previous = cursor.key();
  int seen = 0;
  // Each following key must be strictly greater, so the SLOT keys of this fixture are distinct.
  // seen counts only the entries after the first.
  for (cursor.Next(); cursor.valid(); cursor.Next(), ++seen) {
    EXPECT_LT(previous, cursor.key());
    previous = cursor.key();
  }
  EXPECT_GT(seen, 0);
  // Eighteen 0xFF bytes sort after every key of this tag, so the cursor is not valid.
  EXPECT_FALSE(index.Seek(slot, std::string(18, '\xFF')).valid());
  const Tag& kw = *index.FindTag("KW");
  EXPECT_EQ(index.KeyOfValue(kw, I(2)), DoubleKey(2));  // 8-byte integer keys: doubles
  // A character value does not fit a tag over an integer field, so KeyOfValue throws instead of
  // building a key.
  EXPECT_THROW(index.KeyOfValue(kw, C("2")), Error);
}

// Thousands of random updates, appends and deletions on a 300,000-row table, then every tag
// checked in full: keys found, order, counts, parent entries, sibling links.
TEST(IndexWriteTest, SplitsAndMergesStayExactOnALargeTable) {
  // 300,000 rows are written directly with TableWriter, then indexed.
  vel::testing::TempDir dir;
  vel::testing::FakeClock clock;
  constexpr int kRows = 300'000;
  {
    TableWriter writer(dir.File("big.dbf"), TableFormat::kVisualFoxPro,
                       {{"DAT", FieldType::kDate},
                        {"TIM", FieldType::kCharacter, 5},
                        {"KW", FieldType::kInteger},
                        {"FIOL", FieldType::kCharacter, 30}});
    std::mt19937 random(300);
    for (int i = 0; i < kRows; ++i) {
      // TIM takes values such as "8:10" for i = 0 and "10:22" for i = 12, so it is 4 or 5
      // characters long in a 5-character field.
      const std::vector<Value> row = {
          D(2024, 1 + i % 12, 1 + (i / 12) % 28),
          C(std::to_string(8 + i % 10) + ":" + std::to_string(10 + i % 50)),
          I(static_cast<std::int64_t>(random() % 5000)),
          C("N" + std::to_string(random() % 100000))};
      writer.Append(row);
    }
    writer.Finish();
  }
  CreateStructuralIndex(dir.File("big.dbf"), {{"SLOT", "DTOS(DAT)+TIM+STR(KW,5)", "", ""},
                                              {"KW", "KW", "KW <> 0", "", false, false, true},
                                              {"FIOL", "FIOL", "", ""}});
  // Opened writable with the clock, so every change below goes through the index.
  auto table = OpenIndexedTable(dir.str(), "big", true, &clock);
  std::mt19937 random(14);
  const std::size_t fiol = *table->FindField("FIOL");
  const std::size_t kw = *table->FindField("KW");
  for (int i = 0; i < 4000; ++i) {
    // The zero-based record is drawn from the current count before the operation is chosen. It is
    // drawn on every pass, appends included, so the sequence of random numbers stays fixed.
    const auto record = static_cast<std::uint32_t>(random() % table->record_count());
    // Out of 8 cases: 1 appends, 1 deletes, 1 sets the shared name, and the other 5 set a run of 1
    // to 25 copies of one letter together with a new KW.
    switch (random() % 8) {
      case 0:
        table->AppendRecord({{fiol, C("A" + std::to_string(random() % 1000))},
                             {kw, I(static_cast<std::int64_t>(random() % 5000))}});
        break;
      case 1:
        table->DeleteRecord(record);
        break;
      case 2:
        // Many equal keys side by side: long runs in one leaf.
        table->UpdateRecord(record, {{fiol, C("SAME")}});
        break;
      default:
        table->UpdateRecord(
            record,
            {{fiol, C(std::string(1 + random() % 25, 'A' + static_cast<char>(random() % 26)))},
             {kw, I(static_cast<std::int64_t>(random() % 5000))}});
        break;
    }
  }
  // Empty a range of keys entirely: whole leaves go away.
  std::vector<std::byte> bytes;
  // The first 3000 records all get one key, so the FIOL keys they held before are no longer
  // present.
  for (std::uint32_t r = 0; r < 3000; ++r) table->UpdateRecord(r, {{fiol, C("ZZZ")}});
  // Closes the writable table before ExpectIndexMatchesTable opens its own read-only copy.
  table.reset();
  ExpectIndexMatchesTable(dir.str(), "big");
}

}  // namespace
}  // namespace vel::db::cdx
