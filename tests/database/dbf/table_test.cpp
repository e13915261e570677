// Reading and writing tables through the engine's own writer: every field type, nulls with
// the Visual FoxPro bit numbering, varchar lengths, memos, deletion, names, overflow.
#include "database/dbf/table.h"

#include <gtest/gtest.h>

#include "core/cp1251_literal.h"
#include "core/error.h"
#include "database/dbf/table_writer.h"
#include "database/dbf/value_text.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace vel::db {
namespace {

using testing::Show;
using vel::testing::ReadFileBytes;
using vel::testing::TempDir;
using vel::testing::WriteFileBytes;
using Values = std::vector<std::pair<std::size_t, Value>>;

// Short builders for each value kind keep rows and expectations on one line; T takes its
// milliseconds last and leaves them zero when omitted.
Value C(std::string_view s) { return Value::Character(std::string(s)); }
Value N(double d) { return Value::Numeric(d); }
Value I(std::int64_t n) { return Value::Integer(n); }
Value D(int y, int m, int d) { return Value::FromDate(Date::FromCivil({y, m, d})); }
Value T(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return Value::FromDateTime(DateTime::FromParts({y, mo, d}, {h, mi, s, ms}));
}

// Fourteen fields, one per type the tests exercise, with widths and decimals only where the type
// needs them. Varchar and varbinary sit beside memo, general and blob, so the tests create this
// list in the varchar format.
std::vector<FieldSpec> EveryType() {
  return {
      {"c", FieldType::kCharacter, 10}, {"v", FieldType::kVarchar, 8},
      {"n", FieldType::kNumeric, 8, 2}, {"f", FieldType::kFloat, 10, 3},
      {"i", FieldType::kInteger},       {"b", FieldType::kDouble},
      {"y", FieldType::kCurrency},      {"d", FieldType::kDate},
      {"t", FieldType::kDateTime},      {"l", FieldType::kLogical},
      {"m", FieldType::kMemo},          {"g", FieldType::kGeneral},
      {"w", FieldType::kBlob},          {"q", FieldType::kVarbinary, 6},
  };
}

// One value per EveryType field, in the same order. Each value probes an edge: the lowest 32-bit
// integer, a third that needs all seventeen digits to show, Cyrillic text through the cp1251
// literal, a memo with a line break, and binary strings whose explicit length keeps their zero
// bytes from ending them. The currency value is a raw integer and reads back as Y:-1234567.
std::vector<Value> SampleRow() {
  return {C("abc"_cp1251),
          C("Иван"_cp1251),
          N(-12.5),
          N(3.25),
          I(-2147483647 - 1),
          N(1.0 / 3),
          Value::Currency(-1234567),
          D(2026, 2, 28),
          T(2026, 12, 8, 21, 5, 7, 42),
          Value::Logical(true),
          C("Memo text\r\nsecond line"_cp1251),
          C(std::string("\x01\x02\x00ole", 6)),
          C(std::string("\xFF\x00blob", 6)),
          C(std::string("\x00\x01", 2))};
}

// The values read back as Show renders them, except the first character field: "abc" in a width-10
// field reads back padded with seven blanks. The varchar keeps its own length, so it needs no such
// change.
std::vector<std::string> Expected(const std::vector<Value>& row) {
  std::vector<std::string> shown;
  for (const auto& v : row) shown.push_back(Show(v));
  shown[0] = "C:'abc       '";  // C keeps its trailing blanks
  return shown;
}

// Reads one record into a fresh buffer and decodes every field by index, giving strings that
// compare directly with Expected and print clearly on mismatch.
std::vector<std::string> ReadRow(Table& table, std::uint32_t index) {
  std::vector<std::byte> buffer;
  table.ReadRecords(index, 1, buffer);
  std::vector<std::string> shown;
  for (std::size_t f = 0; f < table.fields().size(); ++f)
    shown.push_back(Show(table.Decode(buffer, f)));
  return shown;
}

// Each test gets its own temporary folder and a clock fixed at one moment, so the date a write
// stamps into a header is known in advance. A writable open needs that clock.
class TableTest : public ::testing::Test {
 protected:
  std::unique_ptr<Table> Open(const std::string& name = "t", bool writable = true) {
    return OpenTable(dir.str(), name, writable, &clock);
  }
  std::string Bytes(const std::string& file) { return ReadFileBytes(dir.File(file)); }

  TempDir dir;
  vel::testing::FakeClock clock{DateTime::FromParts({2026, 12, 8}, {10, 0, 0})};
};

// The writer lives in its own block, so it is finished and destroyed before the table reads the
// file; the format is then read back from the file itself.
TEST_F(TableTest, EveryTypeRoundTripsThroughTheWriter) {
  {
    TableWriter writer(dir.File("t.dbf"), TableFormat::kVisualFoxProVarchar, EveryType());
    writer.Append(SampleRow());
    writer.Finish();
  }
  auto table = Open("t", false);
  EXPECT_EQ(table->format(), TableFormat::kVisualFoxProVarchar);
  ASSERT_EQ(table->record_count(), 1u);
  EXPECT_EQ(ReadRow(*table, 0), Expected(SampleRow()));
}

// An empty append followed by an update exercises the update path, and the second append exercises
// the append path with values. A fresh read-only open proves that both reached the disk.
TEST_F(TableTest, EveryTypeRoundTripsThroughUpdateAndAppend) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxProVarchar, EveryType());
  auto table = Open();
  Values values;
  const auto row = SampleRow();
  for (std::size_t i = 0; i < row.size(); ++i) values.emplace_back(i, row[i]);
  table->AppendRecord({});
  table->UpdateRecord(0, values);
  table->AppendRecord(values);
  auto fresh = Open("t", false);
  ASSERT_EQ(fresh->record_count(), 2u);
  EXPECT_EQ(ReadRow(*fresh, 0), Expected(row));
  EXPECT_EQ(ReadRow(*fresh, 1), Expected(row));
}

// A blank record gives ten blanks for the character field and empty text for varchar and the memo
// types. Numbers and currency read as zero, the logical reads as F, and date and datetime read as
// null.
TEST_F(TableTest, BlankFieldsReadAsTheirEmptyValues) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxProVarchar, EveryType());
  Open()->AppendRecord({});
  auto table = Open("t", false);
  EXPECT_EQ(ReadRow(*table, 0),
            (std::vector<std::string>{"C:'          '", "C:''", "N:0", "N:0", "I:0", "N:0", "Y:0",
                                      "null", "null", "L:F", "C:''", "C:''", "C:''", "C:''"}));
}

// The block ends without calling Finish, so the checks below see the files as the writer's
// destructor leaves them. The memo field makes it create an upper-case FPT beside the DBF.
TEST_F(TableTest, NamesAndMemoFileAreFoundWithoutRegardToCase) {
  {
    TableWriter writer(dir.File("M2401.DBF"), TableFormat::kVisualFoxPro,
                       {{"FIOL", FieldType::kCharacter, 5}, {"NOTE", FieldType::kMemo}});
    writer.Append(std::vector<Value>{C("x"), C("memo")});
  }
  EXPECT_FALSE(Bytes("M2401.FPT").empty());
  // The lower-case name finds M2401.DBF and its memo file; field lookup ignores case, but a prefix
  // such as "fio" does not match.
  auto table = OpenTable(dir.str(), "m2401", false);
  EXPECT_EQ(table->FindField("fiol"), std::optional<std::size_t>(0));
  EXPECT_EQ(table->FindField("Note"), std::optional<std::size_t>(1));
  EXPECT_EQ(table->FindField("fio"), std::nullopt);
  std::vector<std::byte> record;
  table->ReadRecords(0, 1, record);
  EXPECT_EQ(Show(table->Decode(record, 1)), "C:'memo'");
}

// The message quotes the name as given, with ".dbf" added.
TEST_F(TableTest, MissingTableIsReportedByName) {
  try {
    OpenTable(dir.str(), "m2401", false);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "File 'm2401.dbf' does not exist.");
  }
  // A name is a file of the folder, never a path out of it.
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxPro, {{"a", FieldType::kInteger}});
  const std::string sub = dir.File("sub");
  std::filesystem::create_directory(sub);
  // From "sub", "../t" would reach the t.dbf that now exists, so the throw shows the name itself
  // is refused, not merely absent.
  EXPECT_THROW(OpenTable(sub, "../t", false), Error);
}

// A writable open without a clock is a misuse and throws invalid_argument. A write through a
// read-only table is an ordinary Error.
TEST_F(TableTest, WritingNeedsAWritableTableWithAClock) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxPro, {{"a", FieldType::kInteger}});
  EXPECT_THROW(OpenTable(dir.str(), "t", true), std::invalid_argument);
  auto table = OpenTable(dir.str(), "t", false);
  EXPECT_THROW(table->AppendRecord({}), Error);
}

// Visual FoxPro numbers _NullFlags bits only across the fields that use one; a varchar's
// length bit comes before its null bit.
TEST_F(TableTest, NullBitsAreNumberedOnlyAcrossFieldsThatUseThem) {
  // Worked numbering: a has no bit; nullable b takes bit 0; varchar c is not nullable and takes
  // only length bit 1; nullable varchar d takes length bit 2, then null bit 3; nullable date e
  // takes bit 4.
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxProVarchar,
              {{"a", FieldType::kInteger},
               {"b", FieldType::kCharacter, 3, 0, true},
               {"c", FieldType::kVarchar, 4},
               {"d", FieldType::kVarchar, 4, 0, true},
               {"e", FieldType::kDate, 0, 0, true}});
  auto table = Open();
  const auto& f = table->fields();
  EXPECT_EQ(f[0].null_bit, -1);
  EXPECT_EQ(f[1].null_bit, 0);
  EXPECT_EQ(f[2].length_bit, 1);
  EXPECT_EQ(f[2].null_bit, -1);
  EXPECT_EQ(f[3].length_bit, 2);
  EXPECT_EQ(f[3].null_bit, 3);
  EXPECT_EQ(f[4].null_bit, 4);

  table->AppendRecord({{0, I(1)}, {1, C("xy")}, {2, C("abcd")}, {3, C("z")}, {4, Value::Null()}});
  std::vector<std::byte> record;
  table->ReadRecords(0, 1, record);
  // Bits: b not null (0), c full width (1 clear), d shorter (2 set), d not null (3), e null (4).
  EXPECT_EQ(std::to_integer<int>(record.back()), 0b10100);
  EXPECT_EQ(Show(table->Decode(record, 4)), "null");
  EXPECT_TRUE(table->IsNull(record, 4));
  EXPECT_FALSE(table->IsNull(record, 1));

  // The update changes b, d and e but not c, so c's full-width length bit must survive it and
  // still read "abcd".
  table->UpdateRecord(0, {{1, Value::Null()}, {3, Value::Null()}, {4, D(2026, 1, 2)}});
  table->ReadRecords(0, 1, record);
  EXPECT_EQ(Show(table->Decode(record, 1)), "null");
  EXPECT_EQ(Show(table->Decode(record, 3)), "null");
  EXPECT_EQ(Show(table->Decode(record, 4)), "D:2026-01-02");
  EXPECT_EQ(Show(table->Decode(record, 2)), "C:'abcd'");
}

// The plain Visual FoxPro format gives these fields no null bit, so null is written as the blank:
// zero for the integer and three spaces for the character field.
TEST_F(TableTest, NullIntoAFieldWithoutANullBitStoresItsBlank) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxPro,
              {{"a", FieldType::kInteger}, {"s", FieldType::kCharacter, 3}});
  auto table = Open();
  table->AppendRecord({{0, I(5)}, {1, C("abc")}});
  table->UpdateRecord(0, {{0, Value::Null()}, {1, Value::Null()}});
  std::vector<std::byte> record;
  table->ReadRecords(0, 1, record);
  EXPECT_EQ(Show(table->Decode(record, 0)), "I:0");
  EXPECT_EQ(Show(table->Decode(record, 1)), "C:'   '");
}

TEST_F(TableTest, VarcharKeepsItsLengthAndIsCutToItsWidth) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxProVarchar,
              {{"v", FieldType::kVarchar, 5}, {"q", FieldType::kVarbinary, 3}});
  auto table = Open();
  struct Case {
    std::string in;
    std::string out;
  };
  // Cases cover empty text, a trailing blank that varchar keeps thanks to its length bit, one
  // short of the width, exactly the width, and too long, which is cut to five. The varbinary field
  // is width 3 and keeps only the first three.
  const Case cases[] = {
      {"", ""}, {"a ", "a "}, {"abcd", "abcd"}, {"abcde", "abcde"}, {"abcdefgh", "abcde"}};
  for (const auto& c : cases) {
    table->AppendRecord({{0, C(c.in)}, {1, C(c.in)}});
    std::vector<std::byte> record;
    table->ReadRecords(table->record_count() - 1, 1, record);
    EXPECT_EQ(Show(table->Decode(record, 0)), "C:'" + c.out + "'") << c.in;
    EXPECT_EQ(table->CharacterView(record, 0), c.out) << c.in;
    EXPECT_EQ(Show(table->Decode(record, 1)), "C:'" + c.out.substr(0, 3) + "'") << c.in;
  }
}

// Cutting counts bytes; in cp1251 each Cyrillic letter is one byte, so four bytes are four whole
// letters.
TEST_F(TableTest, TextIsCutToTheFieldWidth) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxPro, {{"s", FieldType::kCharacter, 4}});
  auto table = Open();
  table->AppendRecord({{0, C("Петров"_cp1251)}});
  std::vector<std::byte> record;
  table->ReadRecords(0, 1, record);
  EXPECT_EQ(table->CharacterView(record, 0), "Петр"_cp1251);
}

// Block arithmetic: a 512-byte header is eight 64-byte blocks, so the first memo sits in block 8
// and the file is 9 × 64 = 576 bytes.
TEST_F(TableTest, UpdateWritesTheMemoIntoNewBlocksAndRaisesNextFree) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxPro,
              {{"id", FieldType::kInteger}, {"m", FieldType::kMemo}});
  auto table = Open();
  table->AppendRecord({{0, I(1)}, {1, C("first")}});
  const std::string before = Bytes("t.fpt");
  // Header: next free block 9 (8 header blocks of 64 bytes, then one for the memo).
  ASSERT_EQ(before.size(), 576u);
  EXPECT_EQ(before.substr(0, 4), std::string("\0\0\0\x09", 4));

  // The new memo needs an 8-byte block header plus 100 bytes of text, 108 in all, so it takes two
  // blocks, 9 and 10. Next free becomes 11 and the file grows by 128 bytes.
  table->UpdateRecord(0, {{1, C(std::string(100, 'x'))}});
  const std::string after = Bytes("t.fpt");
  EXPECT_EQ(after.substr(0, 576).substr(4), before.substr(4)) << "old block untouched";
  EXPECT_EQ(after.substr(0, 4), std::string("\0\0\0\x0B", 4));  // 8 + 100 bytes: two blocks
  EXPECT_EQ(after.size(), 576u + 128u);
  // The new block's header is the type word 1, for text, and the length word 0x64, which is 100,
  // both big-endian.
  EXPECT_EQ(after.substr(576, 8), std::string("\0\0\0\x01\0\0\0\x64", 8));

  std::vector<std::byte> record;
  table->ReadRecords(0, 1, record);
  EXPECT_EQ(Show(table->Decode(record, 1)), "C:'" + std::string(100, 'x') + "'");
  // An empty memo takes no block.
  table->UpdateRecord(0, {{1, C("")}});
  EXPECT_EQ(Bytes("t.fpt").size(), after.size());
  table->ReadRecords(0, 1, record);
  EXPECT_EQ(Show(table->Decode(record, 1)), "C:''");
}

TEST_F(TableTest, MemoBlocksCarryTheTypeOfTheirFieldFromEitherWriter) {
  // Text for M, object for G, binary for W: the desk program shows a memo by this word.
  const std::vector<FieldSpec> fields = {
      {"m", FieldType::kMemo}, {"g", FieldType::kGeneral}, {"w", FieldType::kBlob}};
  const std::vector<Value> row = {C("text"), C("ole"), C("blob")};
  {
    TableWriter writer(dir.File("t.dbf"), TableFormat::kVisualFoxPro, fields);
    writer.Append(row);
    writer.Finish();
  }
  Open()->AppendRecord({{0, row[0]}, {1, row[1]}, {2, row[2]}});

  // Every memo here fits one 64-byte block: type word, length word, data.
  const std::string fpt = Bytes("t.fpt");
  std::vector<int> types;
  // From the first block at 512, each step of 64 reads the low two bytes of a block's big-endian
  // type word. The expected list repeats M, G, W once for the writer and once for the table's
  // append.
  for (std::size_t at = 512; at + 8 <= fpt.size(); at += 64) {
    types.push_back(static_cast<unsigned char>(fpt[at + 3]) |
                    static_cast<unsigned char>(fpt[at + 2]) << 8);
  }
  EXPECT_EQ(types, (std::vector<int>{1, 2, 0, 1, 2, 0}));
}

TEST_F(TableTest, NewMemoGoesAfterTheFileEvenWhenNextFreeLagsBehind) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxPro, {{"m", FieldType::kMemo}});
  auto table = Open();
  table->AppendRecord({{0, C("one")}});
  table->AppendRecord({{0, C("two")}});
  std::string fpt = Bytes("t.fpt");
  // Next free is pointed back at block 8. The third memo must still go past the end of the file,
  // or it would overwrite "one"; reading all three records proves it did.
  fpt.replace(0, 4, std::string("\0\0\0\x08", 4));  // points at the first memo again
  WriteFileBytes(dir.File("t.fpt"), fpt);
  table->AppendRecord({{0, C("three")}});
  auto fresh = Open("t", false);
  std::vector<std::byte> records;
  fresh->ReadRecords(0, 3, records);
  const std::size_t length = fresh->record_length();
  EXPECT_EQ(Show(fresh->Decode(std::span(records).subspan(0, length), 0)), "C:'one'");
  EXPECT_EQ(Show(fresh->Decode(std::span(records).subspan(length, length), 0)), "C:'two'");
  EXPECT_EQ(Show(fresh->Decode(std::span(records).subspan(2 * length, length), 0)), "C:'three'");
}

TEST_F(TableTest, MemoWriteRefusesANextFreeBlockFarPastTheFile) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxPro, {{"m", FieldType::kMemo}});
  auto table = Open();
  table->AppendRecord({{0, C("one")}});
  std::string fpt = Bytes("t.fpt");
  // A next-free block of 0x7FFFFFFF lies far beyond a file of a few blocks. The update must fail
  // before writing to either file, which the byte comparisons below check.
  fpt.replace(0, 4, std::string("\x7F\xFF\xFF\xFF", 4));
  WriteFileBytes(dir.File("t.fpt"), fpt);
  const std::string dbf = Bytes("t.dbf");
  try {
    table->UpdateRecord(0, {{0, C("two")}});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "Memo file 't.fpt' is damaged: the next free block lies far past the end of "
                 "the file.");
  }
  EXPECT_EQ(Bytes("t.fpt"), fpt);
  EXPECT_EQ(Bytes("t.dbf"), dbf);
}

TEST_F(TableTest, OverflowFailsAndLeavesTheRecordAndMemoUntouched) {
  CreateTable(
      dir.File("t.dbf"), TableFormat::kVisualFoxPro,
      {{"n", FieldType::kNumeric, 5, 2}, {"m", FieldType::kMemo}, {"i", FieldType::kInteger}});
  auto table = Open();
  table->AppendRecord({{0, N(1.5)}, {2, I(3)}});
  const std::string dbf = Bytes("t.dbf");
  const std::string fpt = Bytes("t.fpt");
  // Each bad set lists the memo first, so a memo written before the numbers are checked would
  // change the FPT. Both files are compared after every failure.
  const Values bad[] = {
      {{1, C("memo")}, {0, N(100.0)}},         // 100.00 needs 6 characters
      {{1, C("memo")}, {2, I(2147483648LL)}},  // beyond a 32-bit integer
      {{1, C("memo")}, {2, N(1e300)}},
  };
  for (const auto& values : bad) {
    try {
      table->UpdateRecord(0, values);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Numeric overflow. Data was lost.");
    }
    EXPECT_EQ(Bytes("t.dbf"), dbf);
    EXPECT_EQ(Bytes("t.fpt"), fpt);
  }
  // -99.999 rounds to -100.00, which needs seven characters in a width-5 field.
  EXPECT_THROW(table->AppendRecord({{0, N(-99.999)}}), Error);  // rounds to -100.00
  EXPECT_EQ(Bytes("t.dbf"), dbf);
  EXPECT_THROW(table->UpdateRecord(0, {{0, C("1")}}), Error);  // Data type mismatch.
  EXPECT_EQ(Bytes("t.dbf"), dbf);
}

// The header holds the date bytes 1–3 and a little-endian record count in bytes 4–7. Its size is
// 32 bytes, plus 32 per field, plus a terminator byte and a 263-byte area after it. Each record is
// a blank deletion flag and a 4-byte little-endian integer, and 0x1A ends the file.
TEST_F(TableTest, AppendWritesTheRecordThenRaisesTheCountAndStampsTheDate) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxPro, {{"i", FieldType::kInteger}},
              Date::FromCivil({2001, 5, 6}));
  EXPECT_EQ(Bytes("t.dbf").substr(1, 3), "\x01\x05\x06");
  auto table = Open();
  table->AppendRecord({{0, I(7)}});
  table->AppendRecord({{0, I(8)}});
  const std::string bytes = Bytes("t.dbf");
  EXPECT_EQ(bytes.substr(1, 7), std::string("\x1A\x0C\x08\x02\0\0\0", 7));  // 2026-12-08, 2
  const std::size_t header = 32 + 32 + 1 + 263;
  ASSERT_EQ(bytes.size(), header + 2 * 5 + 1);
  EXPECT_EQ(bytes.substr(header), std::string(" \x07\0\0\0 \x08\0\0\0\x1A", 11));
  EXPECT_EQ(table->record_count(), 2u);
  EXPECT_EQ(Open("t", false)->record_count(), 2u);
}

TEST_F(TableTest, UpdateAndDeleteStampTheClocksDate) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxPro, {{"i", FieldType::kInteger}},
              Date::FromCivil({2001, 5, 6}));
  CreateTable(dir.File("d.dbf"), TableFormat::kDBase3, {{"i", FieldType::kNumeric, 3}},
              Date::FromCivil({2001, 5, 6}));
  // Each table first gets a blank record, so that the update and the delete below have a record 0
  // to work on.
  for (const char* name : {"t", "d"}) Open(name)->AppendRecord({});
  clock.Set(DateTime::FromParts({2027, 3, 4}, {23, 59, 0}));
  Open("t")->UpdateRecord(0, {{0, I(1)}});
  EXPECT_EQ(Bytes("t.dbf").substr(1, 3), "\x1B\x03\x04");  // Visual FoxPro: year within century
  clock.Set(DateTime::FromParts({2027, 3, 5}, {0, 0, 0}));
  Open("d")->DeleteRecord(0);
  EXPECT_EQ(Bytes("d.dbf").substr(1, 3), "\x7F\x03\x05");  // dBase III: years since 1900
}

// Theirs appends after ours has opened. Ours must reread the header count before appending, or its
// record would overwrite index 0 instead of landing at index 1.
TEST_F(TableTest, AppendCountsRecordsOthersAppendedMeanwhile) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxPro, {{"i", FieldType::kInteger}});
  auto ours = Open();
  auto theirs = Open();
  theirs->AppendRecord({{0, I(1)}});
  ours->AppendRecord({{0, I(2)}});
  auto fresh = Open("t", false);
  ASSERT_EQ(fresh->record_count(), 2u);
  std::vector<std::byte> records;
  fresh->ReadRecords(0, 2, records);
  EXPECT_EQ(Show(fresh->Decode(std::span(records).first(5), 0)), "I:1");
  EXPECT_EQ(Show(fresh->Decode(std::span(records).subspan(5), 0)), "I:2");
}

// The deletion flag survives an update of the same record. Index 2 is past the last of two
// records, and reading two records from index 1 runs past the end; all of these throw.
TEST_F(TableTest, DeleteSetsTheFlagAndUpdateKeepsIt) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxPro, {{"i", FieldType::kInteger}});
  auto table = Open();
  table->AppendRecord({{0, I(1)}});
  table->AppendRecord({{0, I(2)}});
  table->DeleteRecord(1);
  table->UpdateRecord(1, {{0, I(3)}});
  std::vector<std::byte> records;
  table->ReadRecords(0, 2, records);
  EXPECT_FALSE(table->IsDeleted(std::span(records).first(5)));
  EXPECT_TRUE(table->IsDeleted(std::span(records).subspan(5)));
  EXPECT_EQ(Show(table->Decode(std::span(records).subspan(5), 0)), "I:3");
  EXPECT_THROW(table->DeleteRecord(2), Error);
  EXPECT_THROW(table->UpdateRecord(2, {}), Error);
  EXPECT_THROW(table->ReadRecords(1, 2, records), Error);
}

// Because the update rereads the record from the file, ours writes a over theirs' b = 2 rather
// than over the b = 1 it saw at open.
TEST_F(TableTest, UpdateReadsTheRecordFreshAndChangesOnlyTheGivenFields) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxPro,
              {{"a", FieldType::kInteger}, {"b", FieldType::kInteger}});
  Open()->AppendRecord({{0, I(1)}, {1, I(1)}});
  auto ours = Open();
  auto theirs = Open();
  theirs->UpdateRecord(0, {{1, I(2)}});  // the desk program changes b meanwhile
  ours->UpdateRecord(0, {{0, I(3)}});
  std::vector<std::byte> record;
  ours->ReadRecords(0, 1, record);
  EXPECT_EQ(Show(ours->Decode(record, 0)), "I:3");
  EXPECT_EQ(Show(ours->Decode(record, 1)), "I:2");
}

TEST_F(TableTest, AutoincrementFieldsTakeTheTablesNextNumber) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxProAutoinc,
              {{"id", FieldType::kInteger}, {"s", FieldType::kCharacter, 2}});
  // Mark "id" as autoincrement, next value 41, step 2, as the desk program keeps it.
  std::string bytes = Bytes("t.dbf");
  // The field descriptors start at byte 32. Within the first one, offset 18 gets the flag byte,
  // and offset 19 gets the little-endian next value 41 (0x29) followed by the step byte 2.
  bytes[32 + 18] = '\x0C';
  bytes.replace(32 + 19, 5, std::string("\x29\0\0\0\x02", 5));
  WriteFileBytes(dir.File("t.dbf"), bytes);
  auto table = Open();
  ASSERT_TRUE(table->fields()[0].autoincrement);
  table->AppendRecord({{1, C("a")}});
  table->AppendRecord({{1, C("b")}});
  // An explicit value is stored as given and uses no number: 41 and 43 are taken, and next is 45
  // (0x2D), not 47.
  table->AppendRecord({{0, I(7)}, {1, C("c")}});
  std::vector<std::byte> records;
  table->ReadRecords(0, 3, records);
  const std::size_t length = table->record_length();
  EXPECT_EQ(Show(table->Decode(std::span(records).subspan(0, length), 0)), "I:41");
  EXPECT_EQ(Show(table->Decode(std::span(records).subspan(length, length), 0)), "I:43");
  EXPECT_EQ(Show(table->Decode(std::span(records).subspan(2 * length, length), 0)), "I:7");
  EXPECT_EQ(Bytes("t.dbf").substr(32 + 19, 4), std::string("\x2D\0\0\0", 4));
}

// Records are written before the header counts them: a file too short for its count has lost
// records, and reading what is left would pass a shortened table off as whole.
TEST_F(TableTest, AFileShorterThanItsRecordCountIsDamaged) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxPro, {{"i", FieldType::kInteger}});
  auto before = Open();
  before->AppendRecord({{0, I(1)}});
  std::string bytes = Bytes("t.dbf");
  bytes[4] = '\x05';    // the header counts five records
  bytes.pop_back();     // no end-of-file mark
  bytes += "\x20\x02";  // one and a half are there
  WriteFileBytes(dir.File("t.dbf"), bytes);
  const std::string damaged =
      "Table 't.dbf' is damaged: the file is shorter than its header's record count (5).";
  // Both read-only and writable opens refuse the file with the same message that names the
  // header's count.
  for (const bool writable : {false, true}) {
    try {
      Open("t", writable);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), damaged);
    }
  }
  // A table opened before the damage does not append behind the lost records.
  try {
    before->AppendRecord({{0, I(2)}});
    ADD_FAILURE() << "appended";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), damaged);
  }
  // The failed append left the damaged file byte for byte as it was.
  EXPECT_EQ(Bytes("t.dbf"), bytes);
}

TEST_F(TableTest, ReadFailsWhenTheFileBecameShorter) {
  CreateTable(dir.File("t.dbf"), TableFormat::kVisualFoxPro, {{"i", FieldType::kInteger}});
  auto writer = Open();
  writer->AppendRecord({{0, I(1)}});
  writer->AppendRecord({{0, I(2)}});
  auto table = Open("t", false);
  const std::string bytes = Bytes("t.dbf");
  // Removing four bytes drops the end-of-file mark and three bytes of the second record. The table
  // opened earlier still counts two records and must fail, not return a short buffer.
  std::filesystem::resize_file(dir.File("t.dbf"), bytes.size() - 4);
  std::vector<std::byte> records;
  EXPECT_THROW(table->ReadRecords(0, 2, records), Error);
}

TEST_F(TableTest, WriterKeepsDeletedRecordsAndManyRecords) {
  {
    TableWriter writer(dir.File("t.dbf"), TableFormat::kVisualFoxPro,
                       {{"i", FieldType::kInteger}, {"s", FieldType::kCharacter, 200}});
    // Every seventh record, index 0 included, is written deleted. The block ends without Finish,
    // and the count, the records and the final 0x1A mark are checked after the destructor.
    for (int i = 0; i < 20000; ++i) {
      const std::vector<Value> row{I(i), C(std::to_string(i))};
      if (i % 7 == 0) {
        writer.AppendDeleted(row);
      } else {
        writer.Append(row);
      }
    }
  }
  auto table = Open("t", false);
  ASSERT_EQ(table->record_count(), 20000u);
  std::vector<std::byte> records;
  table->ReadRecords(0, 20000, records);
  const std::size_t length = table->record_length();
  // A step of 997 samples 21 records. Because 997 leaves 3 when divided by 7, the samples land on
  // both deleted and live records.
  for (std::uint32_t i = 0; i < 20000; i += 997) {
    const auto record = std::span(records).subspan(i * length, length);
    EXPECT_EQ(table->IsDeleted(record), i % 7 == 0);
    EXPECT_EQ(Show(table->Decode(record, 0)), "I:" + std::to_string(i));
  }
  EXPECT_EQ(Bytes("t.dbf").back(), '\x1A');
}

TEST_F(TableTest, CreateRefusesFieldsTheFormatCannotHoldAndExistingFiles) {
  // The refused lists are: no fields, an empty name, an eleven-character name, two names that
  // differ only in case, a zero-width character field, a numeric field of width 21, three decimals
  // in width 4, and a varchar of width 255.
  const std::vector<std::vector<FieldSpec>> bad = {
      {},
      {{"", FieldType::kInteger}},
      {{"elevenchars", FieldType::kInteger}},
      {{"a", FieldType::kInteger}, {"A", FieldType::kInteger}},
      {{"a", FieldType::kCharacter, 0}},
      {{"a", FieldType::kNumeric, 21}},
      {{"a", FieldType::kNumeric, 4, 3}},
      {{"a", FieldType::kVarchar, 255}},
  };
  for (const auto& fields : bad) {
    EXPECT_THROW(CreateTable(dir.File("x.dbf"), TableFormat::kVisualFoxPro, fields), Error);
  }
  // A nullable field is refused in dBase III, and varchar is refused in the FoxPro memo format. A
  // second create over an existing x.dbf is refused whatever its fields.
  EXPECT_THROW(CreateTable(dir.File("x.dbf"), TableFormat::kDBase3,
                           {{"a", FieldType::kCharacter, 1, 0, true}}),
               Error);
  EXPECT_THROW(
      CreateTable(dir.File("x.dbf"), TableFormat::kFoxPro2Memo, {{"a", FieldType::kVarchar, 3}}),
      Error);
  CreateTable(dir.File("x.dbf"), TableFormat::kVisualFoxPro, {{"a", FieldType::kInteger}});
  EXPECT_THROW(
      CreateTable(dir.File("x.dbf"), TableFormat::kVisualFoxPro, {{"b", FieldType::kInteger}}),
      Error);
}

}  // namespace
}  // namespace vel::db
