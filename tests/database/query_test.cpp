// The connection, the query object and RunSql on real table files.
#include "database/query.h"

#include <gtest/gtest.h>

#include "core/cp1251_literal.h"
#include "core/error.h"
#include "database/connection.h"
#include "database/run_sql.h"
#include "database/table_fixture.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace vel::db {
namespace {

// A Windows-1251 literal as a string (a plain function: clang 14 crashes when it evaluates
// std::string(literal) itself).
std::string S(std::string_view text) { return std::string(text); }

using namespace vel::db::testing;

// Builds a folder's connection string through the shared fixture, so the fixture, the table of
// failing cases and the spelling test all start from the same accepted form.
std::string ConnectionString(const std::string& folder) { return ClinicConnectionString(folder); }

// Runs f and returns the message of the Error it throws, or "(no failure)" when it returns
// normally, so a single EXPECT_EQ checks both that it failed and how it is worded; exceptions of
// other types are not caught and still end the test.
template <class F>
std::string FailureOf(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no failure)";
}

// Table "v" holds one field of each type in a fixed order that the tests read by index; X is the
// only nullable field, and its first row is null. Row two carries Windows-1251 text, and row three
// has blank, zero and null values.
class QueryTest : public ::testing::Test {
 protected:
  QueryTest() {
    WriteTable(
        dir.str(), "v",
        {{"C", FieldType::kCharacter, 6},
         {"N", FieldType::kNumeric, 8, 2},
         {"I", FieldType::kInteger},
         {"Y", FieldType::kCurrency},
         {"D", FieldType::kDate},
         {"T", FieldType::kDateTime},
         {"L", FieldType::kLogical},
         {"M", FieldType::kMemo},
         {"X", FieldType::kCharacter, 3, 0, true}},
        {
            {C("ab"), N(-12.5), I(-7), Value::Currency(123450), D(2026, 1, 2),
             T(2026, 12, 8, 9, 5, 7), L(true), C("two\r\nlines"), Null()},
            {C("Щи"_cp1251), N(3), I(40), Value::Currency(-5), D(2026, 12, 31),
             T(2026, 12, 8, 0, 0, 0), L(false), C(""), C("x")},
            {C(""), N(0), I(0), Value::Currency(0), Null(), Null(), L(false), C(""), C("12")},
        });
    connection.SetConnectionString(ConnectionString(dir.str()));
  }

  vel::testing::TempDir dir;
  // The fourth part of this instant is dropped by DATETIME(), so the tests see 21:05:07 to the
  // second.
  vel::testing::FakeClock clock{DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42})};
  // Members are built in declaration order, and the connection keeps the clock it is given, so the
  // clock must stay declared above the connection and the connection above the query.
  Connection connection{clock};
  Query sql{connection};
};

// Key order, letter case, blanks around '=', single or double quotes around the folder and a ".1"
// after the provider all name the same folder; Close must clear connected().
TEST_F(QueryTest, ConnectionStringNamesTheProviderAndTheFolder) {
  for (const std::string& text : {
           ConnectionString(dir.str()),
           "provider = vfpoledb.1 ; data source = '" + dir.str() + "'",
           "Data Source=\"" + dir.str() + "\";Provider=VFPOLEDB",
       }) {
    Connection c(clock);
    c.SetConnectionString(text);
    c.Open();
    EXPECT_TRUE(c.connected()) << text;
    EXPECT_EQ(c.folder(), dir.str()) << text;
    c.Close();
    EXPECT_FALSE(c.connected());
  }
  // A database container names the folder it lies in.
  vel::testing::WriteFileBytes(dir.File("CLINIC.DBC"), "x");
  // Pointing Data Source at a container file inside the folder still makes folder() the directory
  // itself, not the file path.
  Connection c(clock);
  c.SetConnectionString("Provider=VFPOLEDB;Data Source=" + dir.File("clinic.dbc"));
  c.Open();
  EXPECT_EQ(c.folder(), dir.str());
}

// Each string fails in Open with its own exact wording. VFPOLEDBX shows that the provider must
// match as a whole name, not by prefix, and the empty Data Source case fails even though a valid
// provider comes before it.
TEST_F(QueryTest, OpeningFailsClearlyOnAWrongProviderOrAMissingFolder) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"Data Source=" + dir.str(),
       "Provider VFPOLEDB is required: the connection string names no provider."},
      {"Provider=SQLOLEDB;Data Source=" + dir.str(),
       "Provider VFPOLEDB is required: the provider 'SQLOLEDB' is not supported."},
      {"Provider=VFPOLEDBX;Data Source=" + dir.str(),
       "Provider VFPOLEDB is required: the provider 'VFPOLEDBX' is not supported."},
      {"Provider=VFPOLEDB;Data Source=;Mode=ReadWrite",
       "Data Source is missing: the connection string names no database folder."},
      {ConnectionString(dir.File("nowhere")), "Invalid path or file name: the database folder '" +
                                                  dir.File("nowhere") + "' does not exist."},
  };
  for (const auto& c : cases) {
    // A new connection per case, so a failed Open in one case cannot leave state behind for the
    // next.
    Connection connection2(clock);
    connection2.SetConnectionString(c.text);
    EXPECT_EQ(FailureOf([&] { connection2.Open(); }), c.message) << c.text;
    EXPECT_FALSE(connection2.connected());
  }
}

// Decimals use a comma and drop trailing zeros, dates read dd.mm.yyyy, and the hour of a date-time
// is not padded. A midnight date-time shows only its date, character fields keep their padding to
// width, and null reads as an empty text. Currency 123450 reads "12,345", so it is stored in
// ten-thousandths: 123450 / 10000 = 12.345, and -5 gives -0,0005.
TEST_F(QueryTest, ValuesReadAsTextsInTheRegionalFormats) {
  sql.SetText("select * from v");
  sql.Open();
  ASSERT_EQ(sql.FieldCount(), 9);
  EXPECT_EQ(sql.RecordCount(), 3);
  std::vector<std::vector<std::string>> rows;
  for (sql.First(); !sql.Eof(); sql.Next()) {
    std::vector<std::string> row;
    for (int i = 0; i < sql.FieldCount(); ++i) row.push_back(sql.FieldText(i));
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                      {"ab    ", "-12,5", "-7", "12,345", "02.01.2026", "08.12.2026 9:05:07",
                       "True", "two\r\nlines", ""},
                      {S("Щи    "_cp1251), "3", "40", "-0,0005", "31.12.2026", "08.12.2026",
                       "False", "", "x  "},
                      {"      ", "0", "0", "0", "", "", "False", "", "12 "},
                  }));
  // The name is reported in lower case even though the table declares "Y".
  EXPECT_EQ(sql.FieldName(3), "y");
  EXPECT_EQ(sql.FieldValue(6).kind, ValueKind::kLogical);  // still the last row after Eof
  // After the loop the current row is the third one, where X holds "12 "; lookups by name ignore
  // letter case.
  EXPECT_EQ(sql.FieldTextByName("X"), "12 ");
  // A character value with trailing blanks still parses as an integer.
  EXPECT_EQ(sql.FieldIntByName("x"), 12);
  EXPECT_EQ(sql.FieldIntByName("n"), 0);
  sql.First();
  EXPECT_EQ(sql.FieldIntByName("i"), -7);
  EXPECT_EQ(sql.FieldIntByName("n"), -13);  // rounded, half away from zero
  EXPECT_EQ(sql.FieldIntByName("x"), 0);    // null
  // Text that is not a number fails with its padded value quoted, while a date field is refused by
  // name, spelled as the caller wrote it.
  EXPECT_EQ(FailureOf([&] { sql.FieldIntByName("c"); }), "'ab    ' is not a valid integer value");
  EXPECT_EQ(FailureOf([&] { sql.FieldIntByName("d"); }),
            "SQL: Field 'd' cannot be read as an integer");
  EXPECT_EQ(FailureOf([&] { sql.FieldTextByName("nosuch"); }), "SQL: Field 'nosuch' not found");
  // Valid indices run from 0 to 8 for the nine fields, so 9 is the first one out of range.
  EXPECT_EQ(FailureOf([&] { sql.FieldText(9); }), "List index out of bounds (9)");
}

// i values are -7, 40 and 0, so nothing passes. The result is at its end at once, yet it keeps the
// two selected columns, whose reads give an empty text and null instead of failing.
TEST_F(QueryTest, AnEmptyResultIsAtItsEndWithNullFields) {
  sql.SetText("select c, i from v where i > 100");
  sql.Open();
  EXPECT_EQ(sql.RecordCount(), 0);
  EXPECT_TRUE(sql.Eof());
  EXPECT_EQ(sql.FieldCount(), 2);
  EXPECT_EQ(sql.FieldTextByName("c"), "");
  EXPECT_TRUE(sql.FieldValue(1).is_null());
}

// A closed query answers FieldCount with 0 but throws on every cursor call; a lookup by name
// reports the field as missing because there are no fields.
TEST_F(QueryTest, AClosedQueryRefusesToMoveAndHasNoFields) {
  const char* closed = "SQL: Cannot perform this operation on a closed dataset";
  for (int step = 0; step < 2; ++step) {
    // Never opened, then opened and closed again by a new text.
    EXPECT_FALSE(sql.active());
    EXPECT_EQ(sql.FieldCount(), 0);
    EXPECT_EQ(FailureOf([&] { sql.RecordCount(); }), closed);
    EXPECT_EQ(FailureOf([&] { sql.First(); }), closed);
    EXPECT_EQ(FailureOf([&] { sql.Next(); }), closed);
    EXPECT_EQ(FailureOf([&] { sql.Eof(); }), closed);
    EXPECT_EQ(FailureOf([&] { sql.FieldTextByName("kw"); }), "SQL: Field 'kw' not found");
    sql.SetText("select c from v");
    sql.Open();
    EXPECT_TRUE(sql.active());
    // Setting a new text closes the open result, so the loop's second pass starts closed again
    // without any Close call.
    sql.SetText("select i from v");
  }
}

// Open runs the UPDATE before it fails: -7 is skipped, 40 becomes 41 and 0 becomes 1, so i=41 or
// i=1 finds 2 rows. The update to 0 then hits only the 41, the delete removes that one record, and
// two records are left. Run returns false for a statement without rows and true for a select.
TEST_F(QueryTest, OpenOfAStatementWithoutRowsCarriesItOutThenFails) {
  sql.SetText("UPDATE v SET i=i+1 WHERE i>=0");
  EXPECT_EQ(FailureOf([&] { sql.Open(); }), "SQL: CommandText does not return a result set");
  EXPECT_FALSE(sql.active());
  sql.SetText("select i from v where i=41 or i=1");
  sql.Open();
  EXPECT_EQ(sql.RecordCount(), 2);
  sql.SetText("update v set i=0 where i=41");
  EXPECT_EQ(sql.ExecSql(), 1);
  std::int64_t changed = -1;
  sql.SetText("delete from v where i=0");
  EXPECT_FALSE(sql.Run(changed));
  EXPECT_EQ(changed, 1);
  sql.SetText("select c from v");
  EXPECT_TRUE(sql.Run(changed));
  EXPECT_EQ(sql.RecordCount(), 2);
}

TEST_F(QueryTest, EngineFailuresPassThroughAndTheHookSeesEveryStatement) {
  std::vector<std::string> seen;
  // The hook is set on the connection, so it sees the statements of every query that uses it.
  connection.SetBeforeStatement([&](std::string_view s) { seen.emplace_back(s); });
  // The hook comes after parsing: a statement that does not parse never reaches the tables.
  sql.SetText("select from v");
  EXPECT_EQ(FailureOf([&] { sql.Open(); }), "Syntax error.");
  sql.SetText("select * from nosuch");
  // A statement that parses reaches the hook before its table is opened, so the missing file is
  // still recorded.
  EXPECT_EQ(FailureOf([&] { sql.Open(); }), "File 'nosuch.dbf' does not exist.");
  sql.SetText("update v set i=1 where .F.");
  // A condition that is always false still runs the statement and calls the hook.
  sql.ExecSql();
  EXPECT_EQ(seen, (std::vector<std::string>{"select * from nosuch", "update v set i=1 where .F."}));
  EXPECT_TRUE(connection.connected()) << "a statement opens the connection it needs";
}

// The clock gives 21:05:07, and DATE()+1 moves one day past 08.12.2026; i=-7 is the first row.
TEST_F(QueryTest, DateTimeIsTheConnectionClocksToTheSecond) {
  sql.SetText("update v set t=DATETIME(), d=DATE()+1 where i=-7");
  sql.ExecSql();
  sql.SetText("select t, d from v where i=-7");
  sql.Open();
  EXPECT_EQ(sql.FieldText(0), "08.12.2026 21:05:07");
  EXPECT_EQ(sql.FieldText(1), "09.12.2026");
}

class RunSqlTest : public QueryTest {
 protected:
  // RunSql times each statement on the same clock, so a statement that reaches the hook logs [37]
  // and one that fails in parsing logs [0].
  RunSqlTest() {
    // Each statement takes 37 ms of the clock.
    connection.SetBeforeStatement(
        [this](std::string_view) { clock.Advance(std::chrono::milliseconds(37)); });
  }
  // The lines RunSql wrote, as "category|message", in order.
  struct RecordedLog final : LogWriter {
    void WriteLog(std::string_view category, std::string_view message) override {
      // Joins the two parts with '|', which matches the strings the tests expect.
      lines.push_back(std::string(category) + "|" + std::string(message));
    }
    std::vector<std::string> lines;
  };
  using Lines = std::vector<std::string>;
  RecordedLog log;
};

TEST_F(RunSqlTest, ASelectLeavesItsRowsAndOneTimedLine) {
  // Among i values -7, 40 and 0, only 40 is above zero, so one row stays open in the query.
  RunSql(sql, log, clock, "select c from v where i>0");
  EXPECT_TRUE(sql.active());
  EXPECT_EQ(sql.RecordCount(), 1);
  EXPECT_EQ(log.lines, Lines{"sql| [37] select c from v where i>0"});
}

TEST_F(RunSqlTest, AFailedSelectIsLoggedAndLeavesTheQueryClosed) {
  sql.SetText("select c from v");
  sql.Open();
  // The query opened just before is closed by the failed run, not left holding the old rows.
  RunSql(sql, log, clock, "select c from v where");
  EXPECT_FALSE(sql.active());
  // The engine's reason goes into the timed line, where an operator can see why it failed.
  EXPECT_EQ(log.lines, (Lines{"system|ERROR SQL: select c from v where",
                              "sql| [0] select c from v where ERROR: Syntax error."}));
  EXPECT_EQ(FailureOf([&] { sql.RecordCount(); }),
            "SQL: Cannot perform this operation on a closed dataset");
}

TEST_F(RunSqlTest, AnUpdateChangesTheTableAndIsStillLoggedAsAnError) {
  // RunSql opens the statement as a query, so the UPDATE is carried out and then logged as an
  // error. It reached the hook, so it still shows [37].
  RunSql(sql, log, clock, "UPDATE v SET i=99 WHERE i=40");
  EXPECT_EQ(log.lines,
            (Lines{"system|ERROR SQL: UPDATE v SET i=99 WHERE i=40",
                   "sql| [37] UPDATE v SET i=99 WHERE i=40 ERROR: SQL: CommandText does not "
                   "return a result set"}));
  sql.SetText("select c from v where i=99");
  sql.Open();
  EXPECT_EQ(sql.RecordCount(), 1);
}

}  // namespace
}  // namespace vel::db
