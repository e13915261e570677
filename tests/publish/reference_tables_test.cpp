/*
 * Checks PublishReferenceTables, which joins the export blocks of seven reference tables in a
 * fixed order into one text. A table that fails gets an error element in its own block, and the
 * blocks after it still follow. The c2406 block is limited to a range of dates from today and
 * sorted. ExportGroups exports the group table separately. A connection that cannot open throws
 * for the whole text rather than yielding per-table errors.
 */
#include "publish/reference_tables.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/cp1251_literal.h"
#include "core/error.h"
#include "database/table_fixture.h"
#include "support/clinic_fixture.h"
#include "support/clinic_tables.h"

namespace vel {
namespace {

using namespace db::testing;

// 12 is the length of "<table name=". Each name runs from there up to the next '>'.
std::vector<std::string> BlockNames(const std::string& text) {
  std::vector<std::string> names;
  for (std::size_t at = text.find("<table name="); at != std::string::npos;
       at = text.find("<table name=", at + 1)) {
    names.push_back(text.substr(at + 12, text.find('>', at) - at - 12));
  }
  return names;
}

// Seven empty blocks of five lines each must give exactly 35 CRLF endings, with no error anywhere.
TEST(ReferenceTables, SevenEmptyTablesGiveSevenFiveLineBlocksInTheFixedOrder) {
  testing::ClinicFixture c;
  for (const auto& table : testing::SampleReferenceTables(c.Today())) {
    auto empty = table;
    empty.rows.clear();
    testing::CreateReferenceTable(c.dir.str(), empty);
  }
  const std::string text = PublishReferenceTables(c.db);
  EXPECT_EQ(BlockNames(text), (std::vector<std::string>{"ci003", "c2402", "c2404", "c2403", "c2406",
                                                        "c2409", "ci007"}));
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 35u);
  EXPECT_EQ(text.find("<error>"), std::string::npos);
}

// Removing c2403's file leaves its place in the order unchanged.
TEST(ReferenceTables, AMissingTableCarriesItsErrorAndTheRestFollow) {
  testing::ClinicFixture c;
  testing::CreateReferenceTables(c.dir.str(), c.Today());
  std::filesystem::remove(c.dir.path() / "c2403.dbf");
  const std::string text = PublishReferenceTables(c.db);
  EXPECT_EQ(BlockNames(text), (std::vector<std::string>{"ci003", "c2402", "c2404", "c2403", "c2406",
                                                        "c2409", "ci007"}));
  const auto c2403 = text.find("<table name=c2403>");
  const auto c2406 = text.find("<table name=c2406>");
  // The error is looked for only between the c2403 tag and the c2406 tag. The blocks after that
  // must hold data and no error.
  EXPECT_NE(text.substr(c2403, c2406 - c2403).find("<error>"), std::string::npos);
  EXPECT_EQ(text.substr(c2406).find("<error>"), std::string::npos);
  EXPECT_NE(text.substr(c2406).find("</data>"), std::string::npos);
}

// Rows are written for days 29, 30, -1, 0 and 5. Only days 0, 5 and 29 come out: day 0 prints as
// 08.12.2026, and days -1 and 30 fall outside. They are ordered by kw and then by date, which puts
// kw 2 on day 29 last.
TEST(ReferenceTables, C2406SendsThirtyDaysFromTodaySortedByKwAndDate) {
  testing::ClinicFixture c;
  testing::CreateReferenceTables(c.dir.str(), c.Today());
  std::filesystem::remove(c.dir.path() / "c2406.dbf");
  WriteTable(c.dir.str(), "c2406", {{"kw", db::FieldType::kInteger}, {"dat", db::FieldType::kDate}},
             {{I(2), db::Value::FromDate(c.Day(29))},
              {I(1), db::Value::FromDate(c.Day(30))},
              {I(1), db::Value::FromDate(c.Day(-1))},
              {I(1), db::Value::FromDate(c.Day(0))},
              {I(1), db::Value::FromDate(c.Day(5))}});
  const std::string text = PublishReferenceTables(c.db);
  const auto at = text.find("<table name=c2406>");
  const std::string block = text.substr(at, text.find("</table>", at) - at);
  EXPECT_NE(
      block.find("<data>\r\n1\t08.12.2026\t\r\n1\t13.12.2026\t\r\n2\t06.01.2027\t\r\n</data>"),
      std::string::npos)
      << block;
}

TEST(ReferenceTables, TheGroupTableIsExportedOnItsOwn) {
  testing::ClinicFixture c;
  testing::CreateReferenceTables(c.dir.str(), c.Today());
  EXPECT_EQ(ExportGroups(c.db),
            "<table name=ci004>\r\n<field>grup;name;</field>\r\n<data>\r\n" +
                std::string("1\tВзрослые\t\r\n2\tДети\t\r\n3\tЛьготники\t\r\n"_cp1251) +
                "</data>\r\n</table>\r\n");
}

// The connection is pointed at a folder that does not exist.
TEST(ReferenceTables, AConnectionThatCannotOpenFailsTheWholeText) {
  testing::ClinicFixture c;
  c.ado.SetConnectionString(db::ClinicConnectionString(c.dir.File("none")));
  EXPECT_THROW(PublishReferenceTables(c.db), Error);
}

}  // namespace
}  // namespace vel
