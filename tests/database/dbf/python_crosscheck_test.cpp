// Cross-checks with python3-dbf, an implementation of the table formats independent of the
// engine: the engine reads what python3-dbf wrote, and python3-dbf reads what the engine
// wrote, updated, appended and deleted. Both readings are compared in the canonical form of
// dbf_canon.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "core/cp1251.h"
#include "core/cp1251_literal.h"
#include "database/dbf/table.h"
#include "database/dbf/table_writer.h"
#include "support/fake_clock.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vel::db {
namespace {

using vel::testing::ReadFileBytes;
using vel::testing::RunProgram;
using vel::testing::ShellQuote;
using vel::testing::TempDir;
using Lines = std::vector<std::string>;

// The interpreter path is fixed, and SetUp checks that it can import the dbf module before each
// test.
constexpr char kPython[] = "/usr/bin/python3";

std::string S(std::string_view text) { return std::string(text); }

// VEL_DBF_TEST_DIR comes from the build and names the folder holding dbf_read.py and dbf_write.py.
std::string Script(const std::string& name) { return std::string(VEL_DBF_TEST_DIR) + "/" + name; }

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Two uppercase hex digits per byte, so "\x01A" becomes "0141". Text is compared by its bytes, so
// cp1251 text needs no decoding on either side.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Reduces a value to one token whose spelling both readers must produce. Currency prints its raw
// ten-thousandths integer, and dates and times print as fixed-width digits.
std::string Canonical(const FieldDescriptor& field, const Value& v) {
  char buffer[64];
  switch (v.kind) {
    case ValueKind::kNull:
      return "null";
    case ValueKind::kCharacter: {
      std::string_view text = v.text;
      // Only C fields lose trailing spaces, because those spaces are padding of the fixed width.
      // Memo and general text keep every byte.
      if (field.type == FieldType::kCharacter) {
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      }
      return "C:" + Hex(text);
    }
    case ValueKind::kNumeric:
      // %.17g prints enough digits to tell any two doubles apart, so a rounding difference between
      // the readers still shows; −0.5 prints as "N:-0.5".
      std::snprintf(buffer, sizeof buffer, "N:%.17g", v.number);
      return buffer;
    case ValueKind::kInteger:
      return "I:" + std::to_string(v.integer);
    case ValueKind::kCurrency:
      return "Y:" + std::to_string(v.integer);
    case ValueKind::kDate: {
      const CivilDate c = v.date().Civil();
      std::snprintf(buffer, sizeof buffer, "D:%04d%02d%02d", c.year, c.month, c.day);
      return buffer;
    }
    case ValueKind::kDateTime: {
      const CivilDate c = v.date_time().Civil();
      const CivilTime t = v.date_time().TimeOfDay();
      std::snprintf(buffer, sizeof buffer, "T:%04d%02d%02d %02d%02d%02d.%03d", c.year, c.month,
                    c.day, t.hour, t.minute, t.second, t.millisecond);
      return buffer;
    }
    case ValueKind::kLogical:
      return v.logical ? "L:T" : "L:F";
  }
  // Reached only for a kind outside the listed enumerators.
  return "?";
}

// The engine's reading of a table in the canonical form.
Lines EngineDump(const std::string& folder, const std::string& name) {
  // The table is opened read-only. The first line lists the field names in lower case, joined by
  // '|', so name case cannot differ between readers.
  auto table = OpenTable(folder, name, false);
  Lines lines;
  std::string names;
  for (const auto& f : table->fields()) {
    if (!names.empty()) names += '|';
    names += cp1251::Lower(f.name);
  }
  lines.push_back(names);
  std::vector<std::byte> records;
  // All records are read in one call and then sliced by record_length.
  table->ReadRecords(0, table->record_count(), records);
  const std::size_t length = table->record_length();
  for (std::uint32_t i = 0; i < table->record_count(); ++i) {
    const auto record = std::span(records).subspan(i * length, length);
    // Each line starts with '*' for a deleted record or a space for a live one, then one token per
    // field.
    std::string line = table->IsDeleted(record) ? "*" : " ";
    for (std::size_t f = 0; f < table->fields().size(); ++f) {
      line += "|" + Canonical(table->fields()[f], table->Decode(record, f));
    }
    lines.push_back(line);
  }
  return lines;
}

// python3-dbf's reading of a table file.
Lines PythonDump(const std::string& path) {
  // Script and path are shell-quoted because they are passed as a single argument string.
  const auto result =
      RunProgram("", kPython, ShellQuote(Script("dbf_read.py")) + " " + ShellQuote(path));
  // This is EXPECT rather than ASSERT, so the output is still returned and the comparison shows
  // what python printed.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return SplitLines(result.out);
}

class PythonCrossCheckTest : public ::testing::Test {
 protected:
  // An ASSERT failure in SetUp stops the test body from running.
  void SetUp() override {
    const auto probe = RunProgram("", kPython, "-c 'import dbf'");
    ASSERT_EQ(probe.exit_code, 0) << "python3-dbf is needed for this test: " << probe.err;
  }
  std::unique_ptr<Table> Open(const std::string& name) {
    // Tables are opened writable, with the fake clock supplied in place of the real one.
    return OpenTable(dir.str(), name, true, &clock);
  }

  TempDir dir;
  vel::testing::FakeClock clock;
};

// dbf_write.py writes the vfp, db3 and fp tables, each with a .expect file holding python's
// canonical dump. The engine's dump must match it line for line.
TEST_F(PythonCrossCheckTest, EngineReadsWhatPythonWrote) {
  const auto result =
      RunProgram("", kPython, ShellQuote(Script("dbf_write.py")) + " " + ShellQuote(dir.str()));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  for (const std::string name : {"vfp", "db3", "fp"}) {
    const Lines expected = SplitLines(ReadFileBytes(dir.File(name + ".expect")));
    // More than three lines (names plus records) keeps an empty or truncated expect file from
    // passing.
    ASSERT_GT(expected.size(), 3u) << name;
    EXPECT_EQ(EngineDump(dir.str(), name), expected) << name;
  }
}

TEST_F(PythonCrossCheckTest, PythonReadsWhatTheEngineChangedInPythonsTables) {
  ASSERT_EQ(
      RunProgram("", kPython, ShellQuote(Script("dbf_write.py")) + " " + ShellQuote(dir.str()))
          .exit_code,
      0);
  {
    auto vfp = Open("vfp");
    // Looks a field up by name and returns its index for the change lists.
    const auto f = [&](const char* n) { return *vfp->FindField(n); };
    vfp->UpdateRecord(
        0, {{f("cn"), Value::Null()},
            {f("mn"), Value::Character(S("новое примечание"_cp1251))},
            {f("m"), Value::Character(std::string(200, 'z'))},
            {f("n"), Value::Numeric(-0.5)},
            {f("t"), Value::FromDateTime(DateTime::FromParts({2027, 1, 2}, {3, 4, 5, 6}))}});
    // Record 1 goes the other way: cn changes from null to a value, and dn changes to null.
    vfp->UpdateRecord(1, {{f("cn"), Value::Character("был null")}, {f("dn"), Value::Null()}});
    vfp->AppendRecord({{f("c"), Value::Character(S("добавлено"_cp1251))},
                       {f("i"), Value::Integer(77)},
                       {f("m"), Value::Character("memo of the new record")},
                       {f("g"), Value::Character(std::string("\0\1", 2))}});
    vfp->DeleteRecord(2);
    auto db3 = Open("db3");
    // db3 and fp have no name lookup here, so fields are given by index; field 4 of db3 is its
    // memo.
    db3->UpdateRecord(0, {{4, Value::Character(std::string(700, 'q'))}});
    db3->AppendRecord({{0, Value::Character("new")}, {4, Value::Character("dbt memo")}});
    auto fp = Open("fp");
    fp->UpdateRecord(1, {{5, Value::Character("fpt memo")}, {6, Value::Character("\x01")}});
    fp->DeleteRecord(2);
  }
  // Both readers must agree on every table after the changes, not only on the changed records.
  for (const std::string name : {"vfp", "db3", "fp"}) {
    const Lines engine = EngineDump(dir.str(), name);
    EXPECT_EQ(PythonDump(dir.File(name + ".dbf")), engine) << name;
  }
  // The changes themselves, as python3-dbf sees them.
  const Lines vfp = PythonDump(dir.File("vfp.dbf"));
  // One name line, 43 records written by python and the one appended record: 1 + 43 + 1 = 45.
  ASSERT_EQ(vfp.size(), 1u + 43u + 1u);
  // Record 0 is live, and its first field, cn, is now null.
  EXPECT_EQ(vfp[1].substr(0, 7), " |null|");
  EXPECT_NE(vfp[1].find("|C:" + Hex(S("новое примечание"_cp1251)) + "|"), std::string::npos);
  EXPECT_NE(vfp[1].find("|N:-0.5|"), std::string::npos);
  EXPECT_NE(vfp[1].find("|T:20270102 030405.006|"), std::string::npos);
  EXPECT_EQ(vfp[3][0], '*');
  EXPECT_NE(vfp.back().find("|I:77|"), std::string::npos);
  // The five leading fields, which the append did not set, read as null.
  EXPECT_EQ(vfp.back().substr(0, 27), " |null|null|null|null|null|");
}

TEST_F(PythonCrossCheckTest, PythonReadsTablesTheEngineCreated) {
  // The fifth member marks cn, inn, dn and mn as nullable; the other fields are not.
  const std::vector<FieldSpec> vfp_fields = {
      {"cn", FieldType::kCharacter, 12, 0, true},
      {"inn", FieldType::kInteger, 0, 0, true},
      {"dn", FieldType::kDate, 0, 0, true},
      {"mn", FieldType::kMemo, 0, 0, true},
      {"c", FieldType::kCharacter, 20},
      {"n", FieldType::kNumeric, 10, 2},
      {"f", FieldType::kFloat, 12, 4},
      {"i", FieldType::kInteger},
      {"b", FieldType::kDouble},
      {"y", FieldType::kCurrency},
      {"d", FieldType::kDate},
      {"t", FieldType::kDateTime},
      {"l", FieldType::kLogical},
      {"m", FieldType::kMemo},
      {"g", FieldType::kGeneral},
  };
  {
    TableWriter writer(dir.File("vfp.dbf"), TableFormat::kVisualFoxPro, vfp_fields);
    for (int r = 0; r < 30; ++r) {
      // Rows 1, 4, 7 and so on write nulls into the four nullable fields, covering the null flags.
      const bool nulls = r % 3 == 1;
      writer.Append(std::vector<Value>{
          nulls ? Value::Null() : Value::Character(S("Фамилия "_cp1251) + std::to_string(r)),
          nulls ? Value::Null() : Value::Integer(r * 1000003 - 7),
          nulls ? Value::Null() : Value::FromDate(Date::FromCivil({2026, 1 + r % 12, 1 + r})),
          nulls ? Value::Null() : Value::Character(std::string(r * 11, 'a' + r % 26)),
          Value::Character(S("текст"_cp1251)), Value::Numeric(r * 123.45 - 1000),
          Value::Numeric(r / 7.0), Value::Integer(-r), Value::Numeric(r * 1e10 / 3),
          Value::Currency(r * 987654321LL), Value::FromDate(Date::FromCivil({1990 + r, 12, 31})),
          Value::FromDateTime(DateTime::FromParts({2026, 12, 8}, {r % 24, r, r, r * 31})),
          Value::Logical(r % 2 == 0), Value::Character(r % 4 == 0 ? "" : std::string(r * 9, 'M')),
          Value::Character(std::string(r, '\0') + "G")});
    }
    // One deleted record follows the 30 live ones.
    writer.AppendDeleted(std::vector<Value>{Value::Character("deleted")});
  }
  // db3 and fp start empty and are filled through Table, so the appending code path is checked
  // rather than TableWriter.
  CreateTable(dir.File("db3.dbf"), TableFormat::kDBase3Memo,
              {{"name", FieldType::kCharacter, 15},
               {"amt", FieldType::kNumeric, 9, 2},
               {"d", FieldType::kDate},
               {"l", FieldType::kLogical},
               {"m", FieldType::kMemo}});
  // No G field here: python3-dbf reads a FoxPro 2 G field only when its descriptor carries
  // the binary flag, which FoxPro 2 tables do not have.
  CreateTable(dir.File("fp.dbf"), TableFormat::kFoxPro2Memo,
              {{"name", FieldType::kCharacter, 10},
               {"f", FieldType::kFloat, 10, 3},
               {"m", FieldType::kMemo}});
  {
    auto db3 = Open("db3");
    db3->AppendRecord({{0, Value::Character(S("Иванов"_cp1251))},
                       {1, Value::Numeric(12.345)},
                       {2, Value::FromDate(Date::FromCivil({2024, 2, 29}))},
                       {3, Value::Logical(true)},
                       {4, Value::Character(std::string(1200, 'm'))}});
    // This record sets only the memo, so its other fields read back as an empty string, 0, a null
    // date and false (see db3[2] below).
    db3->AppendRecord({{4, Value::Character("short")}});
    // Record 1's memo "short" is replaced with "replaced".
    db3->UpdateRecord(1, {{4, Value::Character("replaced")}});
    db3->DeleteRecord(0);
    auto fp = Open("fp");
    fp->AppendRecord(
        {{0, Value::Character("x")}, {1, Value::Numeric(-2.5)}, {2, Value::Character("memo")}});
    // A record with no values at all, appended to check default values.
    fp->AppendRecord({});
    auto vfp = Open("vfp");
    // Row 5 is not a null row (5 % 3 == 2). Its cn is nulled here, and field 13, the memo m, is
    // replaced.
    vfp->UpdateRecord(5, {{0, Value::Null()}, {13, Value::Character("updated memo")}});
  }
  for (const std::string name : {"vfp", "db3", "fp"}) {
    const Lines engine = EngineDump(dir.str(), name);
    EXPECT_EQ(PythonDump(dir.File(name + ".dbf")), engine) << name;
  }
  const Lines db3 = PythonDump(dir.File("db3.dbf"));
  // One name line and the two db3 records.
  ASSERT_EQ(db3.size(), 3u);
  // Record 0 was deleted, so it begins with '*'. 12.345 in N(9,2) reads back as 12.35.
  EXPECT_EQ(db3[1], "*|C:" + Hex(S("Иванов"_cp1251)) +
                        "|N:12.35|D:20240229|L:T|C:" + Hex(std::string(1200, 'm')));
  // Record 1 has the replaced memo, blank name, 0 amount, null date and false logical.
  EXPECT_EQ(db3[2], " |C:|N:0|null|L:F|C:" + Hex("replaced"));
}

}  // namespace
}  // namespace vel::db
