#include "booking/slot_exports.h"

#include <gtest/gtest.h>

#include "support/clinic_fixture.h"
#include "support/clinic_tables.h"

namespace vel {
namespace {

using testing::M2401Row;

class SlotListsTest : public ::testing::Test {
 protected:
  M2401Row Slot(int day_offset, std::string tim, std::int32_t kw) {
    M2401Row row;
    row.dat = c.Day(day_offset);
    row.tim = std::move(tim);
    row.kw = kw;
    row.ist_zap = "2";
    return row;
  }
  std::vector<std::string> DataLines(const std::string& text) {
    std::vector<std::string> lines;
    const auto begin = text.find("<data>\r\n");
    const auto end = text.find("</data>\r\n");
    if (begin == std::string::npos || end == std::string::npos) return {"(no data) " + text};
    std::string rest = text.substr(begin + 8, end - begin - 8);
    while (!rest.empty()) {
      const auto eol = rest.find("\r\n");
      lines.push_back(rest.substr(0, eol));
      rest.erase(0, eol + 2);
    }
    return lines;
  }
  testing::ClinicFixture c;
};

// Each row breaks exactly one of the five rules, except the first two, which keep them all.
TEST_F(SlotListsTest, FreeSlotsFollowTheFiveRules) {
  std::vector<M2401Row> rows;
  rows.push_back(Slot(0, "08:00", 1001));   // today, listed even though the time has passed
  rows.push_back(Slot(15, "08:15", 1001));  // last day of the window
  rows.back().ist_zap = "12";
  rows.push_back(Slot(1, "  ", 1001));      // no time
  rows.push_back(Slot(-1, "09:00", 1001));  // yesterday
  rows.push_back(Slot(16, "09:15", 1001));  // past the window
  rows.push_back(Slot(2, "09:30", 1001));   // held by a patient id
  rows.back().kl = 5;
  rows.push_back(Slot(2, "09:45", 1001));  // held by a name
  rows.back().fiol = "X";
  rows.push_back(Slot(2, "10:00", 1001));  // not offered online
  rows.back().ist_zap = "1";
  rows.push_back(Slot(2, "10:15", 1001));  // no codes at all
  rows.back().ist_zap = "";
  testing::CreateM2401(c.dir.str(), rows);
  const std::string text = ListFreeSlots(c.db);
  EXPECT_EQ(text.substr(0, text.find("<data>")),
            "<table name=nomer>\r\n<field>dat;tim;kw;</field>\r\n");
  EXPECT_EQ(DataLines(text),
            (std::vector<std::string>{"08.12.2026\t08:00\t1001\t", "23.12.2026\t08:15\t1001\t"}));
}

// Held by a patient id or a policy, inside the window, with a time: listed in code, day and
// time order; every other row breaks one of those rules.
TEST_F(SlotListsTest, BusySlotsAreTheHeldOnesOfTheWindowInOrder) {
  std::vector<M2401Row> rows;
  rows.push_back(Slot(3, "09:00", 1002));  // held by a patient id
  rows.back().kl = 77;
  rows.push_back(Slot(1, "08:00", 1002));  // held by a policy
  rows.back().polis = "555";
  rows.push_back(Slot(15, "08:00", 1001));  // last day of the window
  rows.back().kl = 5;
  rows.push_back(Slot(2, "08:00", 1001));  // free
  rows.push_back(Slot(2, "08:30", 1001));  // held by a name only
  rows.back().fiol = "X";
  rows.push_back(Slot(-1, "08:00", 1001));  // yesterday
  rows.back().kl = 5;
  rows.push_back(Slot(16, "08:00", 1001));  // past the window
  rows.back().kl = 5;
  rows.push_back(Slot(2, "  ", 1001));  // no time
  rows.back().kl = 5;
  rows.push_back(Slot(2, "09:00", 1001));  // a policy of blanks
  rows.back().polis = "   ";
  testing::CreateM2401(c.dir.str(), rows);
  const std::string text = ListBusySlots(c.db);
  EXPECT_EQ(text.substr(0, text.find("<data>")),
            "<table name=nomer>\r\n<field>dat;tim;kw;kl;polis;</field>\r\n");
  EXPECT_EQ(DataLines(text), (std::vector<std::string>{"23.12.2026\t08:00\t1001\t5\t\t",
                                                       "09.12.2026\t08:00\t1002\t0\t555\t",
                                                       "11.12.2026\t09:00\t1002\t77\t\t"}));
}

TEST_F(SlotListsTest, ScheduleWindowIncludesBothEndsInOrder) {
  std::vector<M2401Row> rows = {Slot(31, "08:00", 1001), Slot(-7, "09:00", 1002),
                                Slot(30, "08:00", 1001), Slot(-8, "08:00", 1001),
                                Slot(0, "08:00", 1002)};
  rows[2].kl = 77;
  rows[2].fiol = "Abcd E.F.";
  testing::CreateM2401(c.dir.str(), rows);
  const auto lines = DataLines(ListSchedule(c.db, "7", "30"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 22), "1001\t07.01.2027\t08:00\t");
  EXPECT_NE(lines[0].find("\t77\t"), std::string::npos);
  EXPECT_EQ(lines[1].substr(0, 16), "1002\t01.12.2026\t");
  EXPECT_EQ(lines[2].substr(0, 16), "1002\t08.12.2026\t");
}

TEST_F(SlotListsTest, EmptyDaysMeanToday) {
  testing::CreateM2401(c.dir.str(),
                       {Slot(-1, "08:00", 1), Slot(0, "08:00", 2), Slot(1, "08:00", 3)});
  const auto lines = DataLines(ListSchedule(c.db, "", ""));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 2), "2\t");
  EXPECT_NE(c.key.Get("log_sql").find("(dat>=DATE()-0) and (dat<=DATE()+0)"), std::string::npos);
}

TEST_F(SlotListsTest, DaysThatAreNoWholeNumberAreRefusedBeforeAnyStatement) {
  testing::CreateM2401(c.dir.str(), {Slot(0, "08:00", 1)});
  for (const auto& [back, ahead] : std::vector<std::pair<std::string, std::string>>{
           {"1) or (1=1", "0"}, {"0", "2.5"}, {" 3", "3"}, {"7", "x"}}) {
    const std::string text = ListSchedule(c.db, back, ahead);
    EXPECT_EQ(text.find("<table name=nomer>\r\n<field></field>\r\n<data>\r\n<error>Invalid number"),
              0u)
        << text;
    EXPECT_EQ(text.find("</data>"), std::string::npos);
  }
  EXPECT_EQ(c.key.Get("log_sql"), "");
}

}  // namespace
}  // namespace vel
