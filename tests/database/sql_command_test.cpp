// `vel_service sql`, run as the real program against a fixture clinic.
#include <gtest/gtest.h>

#include "core/cp1251_literal.h"
#include "platform/status_key.h"
#include "support/clinic_tables.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vel {
namespace {

using testing::ProgramResult;
using testing::ShellQuote;

// Each test gets a fresh temporary folder holding an m2401 table with two rows: kw 1203 with a
// date and a name, and kw 7 with only a time. The folder's path is stored under "path" in a status
// store whose file the program receives through VELSERVER2_STORE.
class SqlCommand : public ::testing::Test {
 protected:
  SqlCommand() {
    std::filesystem::create_directory(clinic);
    std::vector<testing::M2401Row> rows(2);
    rows[0].dat = Date::FromCivil({2026, 12, 8});
    rows[0].tim = "08:30";
    rows[0].kw = 1203;
    rows[0].fiol = std::string("Ёлкин"_cp1251);
    rows[1].tim = "09:00";
    rows[1].kw = 7;
    testing::CreateM2401(clinic.string(), rows);
    platform::OpenStatusKey(store)->WriteString("path", clinic.string());
  }

  // The environment assignment prefixes the command line, so every run reads this test's store and
  // no other.
  ProgramResult Run(const std::string& arguments) {
    return testing::RunProgram("VELSERVER2_STORE=" + ShellQuote(store) + " ", program, arguments);
  }

  // Members initialise in declaration order, so `dir` exists before `clinic` and `store` are built
  // from its path.
  testing::TempDir dir;
  std::filesystem::path clinic = dir.path() / "clinic";
  std::string store = dir.File("status.db");
  std::string program = (testing::BinaryDir() / "vel_service").string();
};

// A header line of column names comes first; the unnamed allt(fiol) item is named exp_2 after its
// position. Rows are sorted by kw, so row 7 with its empty name and date prints as "7\t\t". The
// date prints as dd.mm.yyyy, and the name stored in Windows-1251 comes out in UTF-8.
TEST_F(SqlCommand, SelectPrintsNamesThenRowsTabSeparatedInUtf8) {
  const ProgramResult result =
      Run("sql " + ShellQuote("select kw, allt(fiol), dat from m2401 order by kw"));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "kw\texp_2\tdat\n7\t\t\n1203\tЁлкин\t08.12.2026\n");
  EXPECT_EQ(result.err, "");
}

// The literal in the statement arrives as UTF-8 and must still match the same name stored in
// Windows-1251.
TEST_F(SqlCommand, StatementTypedInUtf8MatchesTheWindows1251Table) {
  const ProgramResult result =
      Run("sql " + ShellQuote("select kw from m2401 where fiol = 'Ёлкин'"));
  EXPECT_EQ(result.out, "kw\n1203\n") << result.err;
}

TEST_F(SqlCommand, ChangesPrintTheirCountAndPathOverridesTheSetting) {
  platform::OpenStatusKey(store)->WriteString("path", dir.File("elsewhere"));
  const std::string path = " --path " + ShellQuote(clinic.string());
  ProgramResult result = Run("sql " + ShellQuote("update m2401 set kl=5 where kw>0") + path);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "2\n");
  result = Run("sql" + path + " " + ShellQuote("select kl from m2401 where kl=5"));
  EXPECT_EQ(result.out, "kl\n5\n5\n") << result.err;
}

// Every failure exits with 1, writes nothing to stdout and reports on stderr. The cases are an
// unknown column (upper-cased in the message), a --path folder that does not exist, and an empty
// "path" setting.
TEST_F(SqlCommand, FailuresShowTheEngineMessageAndExitOne) {
  ProgramResult result = Run("sql " + ShellQuote("select nosuch from m2401"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "vel_service: SQL: Column 'NOSUCH' is not found.\n");
  EXPECT_EQ(result.out, "");
  result = Run("sql " + ShellQuote("select * from m2401") + " --path " +
               ShellQuote(dir.File("missing")));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("does not exist"), std::string::npos) << result.err;
  platform::OpenStatusKey(store)->WriteString("path", "");
  result = Run("sql " + ShellQuote("select * from m2401"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("path"), std::string::npos) << result.err;
}

// Cutting 20 bytes leaves the file shorter than its header's two records claim. Plain, ordered and
// filtered selects and an update must all refuse with the same message and print no rows.
TEST_F(SqlCommand, ATableCutShortIsDamagedForEveryStatement) {
  const std::string file = (clinic / "m2401.dbf").string();
  std::string bytes = testing::ReadFileBytes(file);
  // The header still counts two records; the second is cut in the middle.
  testing::WriteFileBytes(file, bytes.substr(0, bytes.size() - 20));
  for (const char* statement :
       {"select kw from m2401", "select kw from m2401 order by kw",
        "select * from m2401 where kw=1203", "update m2401 set kl=5 where kw=1203"}) {
    SCOPED_TRACE(statement);
    const ProgramResult result = Run("sql " + ShellQuote(statement));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "vel_service: Table 'm2401.dbf' is damaged: the file is shorter than its header's "
              "record count (2).\n");
  }
}

// Exit code 2 with usage text for: no statement, two statements, --path without a value, and
// --path given twice.
TEST_F(SqlCommand, WrongCommandLinesShowUsage) {
  for (const char* arguments : {"sql", "sql a b", "sql --path", "sql a --path /x --path /y"}) {
    const ProgramResult result = Run(arguments);
    EXPECT_EQ(result.exit_code, 2) << arguments;
    EXPECT_NE(result.err.find("usage"), std::string::npos) << arguments;
  }
}

}  // namespace
}  // namespace vel
