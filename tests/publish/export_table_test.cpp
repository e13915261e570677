/*
 * Checks the text that ExportTable builds from one SQL statement. The text is CRLF lines: a table
 * tag, the field names each followed by ';', a data section with one tab-terminated line per
 * record, then the closing tags. When a statement fails, its fixed error element takes the place
 * of the records and "</data>", and the statement is written to the fixture key's log_system and
 * log_sql logs. A connection that cannot open throws instead. CleanValue and RefusedExport are
 * checked on their own.
 */
#include "publish/export_table.h"

#include <gtest/gtest.h>

#include "core/cp1251_literal.h"
#include "core/error.h"
#include "database/table_fixture.h"
#include "support/clinic_fixture.h"

namespace vel {
namespace {

using namespace db::testing;
using db::FieldType;

class ExportTableTest : public ::testing::Test {
 protected:
  // One table holds every field type the export formats. Its second row is built from nulls,
  // blanks and embedded tabs and line breaks.
  ExportTableTest() {
    WriteTable(
        c.dir.str(), "t",
        {{"dat", FieldType::kDate},
         {"tim", FieldType::kCharacter, 5},
         {"kw", FieldType::kInteger},
         {"note", FieldType::kCharacter, 12, 0, true},
         {"memo", FieldType::kMemo},
         {"sum", FieldType::kNumeric, 8, 2},
         {"ok", FieldType::kLogical},
         {"at", FieldType::kDateTime}},
        {{D(2026, 12, 8), C("08:30"), I(1203), Null(), C("  two\r\nlines \t"), N(12.5), L(true),
          T(2026, 12, 8, 9, 5, 7)},
         {Null(), C("   "), I(-7), C("a\tb"), C("\n"), N(3), L(false), T(2026, 12, 9, 0, 0, 0)}});
  }
  std::string Export(std::string_view name, std::string_view sql) {
    return ExportTable(c.db, name, sql);
  }
  testing::ClinicFixture c;
};

// No records still gives the five structural lines. The field list is built from the statement's
// columns, each followed by ';'.
TEST_F(ExportTableTest, EmptyResultIsFiveLines) {
  EXPECT_EQ(Export("nomer", "select dat,tim,kw FROM t where kw=0"),
            "<table name=nomer>\r\n<field>dat;tim;kw;</field>\r\n<data>\r\n</data>\r\n"
            "</table>\r\n");
}

// Row one shows the formats. The date prints as 08.12.2026, the null note prints as nothing, the
// memo loses its CR, LF and edge spaces and becomes "twolines", 12.5 becomes "12,5", and the
// timestamp's hour has no leading zero. In row two the inner tab of "a\tb" survives, and a
// timestamp at midnight prints as the date alone.
TEST_F(ExportTableTest, ValuesAreCleanedAndEveryOneEndsWithATab) {
  EXPECT_EQ(Export("t", "SELECT * FROM t"),
            "<table name=t>\r\n"
            "<field>dat;tim;kw;note;memo;sum;ok;at;</field>\r\n"
            "<data>\r\n"
            "08.12.2026\t08:30\t1203\t\ttwolines\t12,5\tTrue\t08.12.2026 9:05:07\t\r\n"
            "\t\t-7\ta\tb\t\t3\tFalse\t09.12.2026\t\r\n"
            "</data>\r\n"
            "</table>\r\n");
}

// Whatever the parse error, the element text is the fixed closed-dataset message. The real reason,
// "Syntax error.", goes only to log_sql.
TEST_F(ExportTableTest, FailedStatementGivesTheClosedDatasetError) {
  EXPECT_EQ(Export("sql", "selec * from t"),
            "<table name=sql>\r\n<field></field>\r\n<data>\r\n"
            "<error>SQL: Cannot perform this operation on a closed dataset</error>\r\n"
            "</table>\r\n");
  EXPECT_NE(c.key.Get("log_system").find("ERROR SQL: selec * from t\r\n"), std::string::npos);
  EXPECT_NE(c.key.Get("log_sql").find(" [0] selec * from t ERROR: Syntax error.\r\n"),
            std::string::npos)
      << c.key.Get("log_sql");
}

// A missing table gives the same element. log_sql names the absent file.
TEST_F(ExportTableTest, MissingTableIsAnErrorElementToo) {
  const std::string text = Export("c2403", "SELECT * FROM c2403");
  EXPECT_NE(text.find("<error>SQL: Cannot perform this operation on a closed dataset</error>"),
            std::string::npos);
  EXPECT_NE(c.key.Get("log_system").find("ERROR SQL: SELECT * FROM c2403"), std::string::npos);
  EXPECT_NE(
      c.key.Get("log_sql").find("SELECT * FROM c2403 ERROR: File 'c2403.dbf' does not exist."),
      std::string::npos)
      << c.key.Get("log_sql");
}

// The connection and the query are closed again after both a successful and a failed statement.
TEST_F(ExportTableTest, LeavesQueryAndConnectionClosed) {
  Export("t", "SELECT * FROM t");
  EXPECT_FALSE(c.ado.connected());
  EXPECT_FALSE(c.sql.active());
  Export("sql", "nonsense");
  EXPECT_FALSE(c.ado.connected());
}

// The connection is opened before any statement runs, so this failure throws and log_sql stays
// empty.
TEST_F(ExportTableTest, ConnectionThatCannotOpenIsTheCallersFailure) {
  c.ado.SetConnectionString(db::ClinicConnectionString(c.dir.File("absent")));
  EXPECT_THROW(Export("t", "SELECT * FROM t"), Error);
  EXPECT_EQ(c.key.Get("log_sql"), "") << "no statement ran";
}

// A value that cannot be read (here a memo pointer far past the memo file) becomes "+++" and
// the record goes on.
TEST(ExportTableUnreadable, ValueIsWrittenAsPlusSigns) {
  testing::ClinicFixture c;
  WriteTable(c.dir.str(), "m", {{"a", FieldType::kCharacter, 2}, {"memo", FieldType::kMemo}},
             {{C("x"), C("text")}});
  std::string bytes = testing::ReadFileBytes(c.dir.path() / "m.dbf");
  // Bytes 8 and 9 hold the header length, least significant byte first. The first record starts at
  // that offset.
  const std::size_t header = static_cast<unsigned char>(bytes[8]) |
                             (static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8);
  // Past the record's one-byte deletion flag and the two bytes of field a, the memo field starts
  // at header+3. Its four bytes are overwritten here.
  bytes.replace(header + 3, 4, "\xFF\xFF\xFF\x7F");
  testing::WriteFileBytes(c.dir.path() / "m.dbf", bytes);
  // The bad memo prints as "+++" followed by its tab, and the record line still ends normally.
  EXPECT_EQ(ExportTable(c.db, "m", "SELECT * FROM m"),
            "<table name=m>\r\n<field>a;memo;</field>\r\n<data>\r\nx\t+++\t\r\n</data>\r\n"
            "</table>\r\n");
}

TEST(CleanValue, TrimsControlCharactersAndDropsLineBreaks) {
  struct Case {
    std::string in, out;
  };
  // Control characters and spaces are trimmed at both ends, and CR and LF are removed everywhere.
  // Inner tabs stay, and Windows-1251 letters above 0x7F are not treated as control characters.
  for (const Case& k :
       {Case{"  a  ", "a"}, Case{"   ", ""}, Case{"a\r\nb", "ab"}, Case{"\t a\rb\nc \x01", "abc"},
        Case{"a\tb", "a\tb"}, Case{"Ёж"_cp1251s, "Ёж"_cp1251s}}) {
    EXPECT_EQ(CleanValue(k.in), k.out);
  }
}

// The message given becomes the error element, with an empty field list, exactly as for a failed
// statement.
TEST(RefusedExport, HasTheShapeOfAFailedStatement) {
  EXPECT_EQ(RefusedExport("nomer", "bad"),
            "<table name=nomer>\r\n<field></field>\r\n<data>\r\n<error>bad</error>\r\n"
            "</table>\r\n");
}

}  // namespace
}  // namespace vel
