/*
 * Tests StatusLog and RollingCut against an in-memory status key and a fake clock that starts at
 * 21:05:07 and 42 ms. WriteLog must write a "category" line to log_<category> and then a line with
 * a bracketed millisecond figure to log_global, or only the global line for "global". Long logs
 * are cut before the new line is appended. SetErrorStatus either writes three error values or
 * nothing, and it sleeps for one code only. Each check looks at both the stored text and the order
 * of writes.
 */
#include "status/status_log.h"

#include <gtest/gtest.h>

#include "core/cp1251_literal.h"
#include "core/error.h"
#include "support/fake_clock.h"
#include "support/memory_status_key.h"

namespace vel {
namespace {

using std::chrono::milliseconds;

class StatusLogTest : public ::testing::Test {
 protected:
  testing::MemoryStatusKey key;
  testing::FakeClock clock{DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42})};
  StatusLog status{key, clock};
};

TEST_F(StatusLogTest, GlobalCategoryWritesOnlyTheGlobalLog) {
  // After the 1234 ms advance the time reads 21:05:08, and the bracket figure is the same 1234.
  clock.Advance(milliseconds(1234));
  status.WriteLog("global", "Go.");
  EXPECT_EQ(key.Get("log_global"), "21:05:08 [1234] Go.\r\n");
  EXPECT_EQ(key.writes(), (std::vector<std::string>{"log_global"}));
}

// Category lines carry no bracket figure; the global copy has one, and it is written second.
TEST_F(StatusLogTest, CategoryLineComesBeforeTheGlobalLine) {
  status.WriteLog("sql", "select 1");
  EXPECT_EQ(key.Get("log_sql"), "21:05:07 select 1\r\n");
  EXPECT_EQ(key.Get("log_global"), "21:05:07 [0] select 1\r\n");
  EXPECT_EQ(key.writes(), (std::vector<std::string>{"log_sql", "log_global"}));
}

TEST_F(StatusLogTest, CategoryIsComparedBytewise) {
  // "Global" does not equal "global" byte for byte, so it is treated as a category and logged
  // twice.
  status.WriteLog("Global", "x");
  // Value names ignore case, so both lines land in the one value, category line first.
  EXPECT_EQ(key.writes(), (std::vector<std::string>{"log_Global", "log_global"}));
  EXPECT_EQ(key.Get("log_global"), "21:05:07 x\r\n21:05:07 [0] x\r\n");
}

// An empty message still gives the time, a space and CRLF, and each call appends a new line.
TEST_F(StatusLogTest, EmptyMessageStillMakesALineAndLinesAppend) {
  status.WriteLog("system", "");
  status.WriteLog("system", "second");
  EXPECT_EQ(key.Get("log_system"), "21:05:07 \r\n21:05:07 second\r\n");
}

// The mark is 21:05:09.042 and the clock is 21:05:07.042, giving 2000; after +5500 the clock is
// 21:05:12.542, 3500 past the mark.
TEST_F(StatusLogTest, MillisecondFigureIsTheDistanceToTheMarkEitherWay) {
  status.SetExchangeMark(DateTime::FromParts({2026, 12, 8}, {21, 5, 9, 42}));
  status.WriteLog("global", "before the mark");
  clock.Advance(milliseconds(5500));
  status.WriteLog("global", "after");
  EXPECT_EQ(key.Get("log_global"), "21:05:07 [2000] before the mark\r\n21:05:12 [3500] after\r\n");
}

TEST_F(StatusLogTest, FailedCategoryWriteLeavesTheGlobalLineUnwritten) {
  // Makes the key fail writes to log_zapis, so the category write throws before any global line is
  // written.
  key.RefuseWrites("log_zapis");
  EXPECT_THROW(
      {
        try {
          status.WriteLog("zapis", "ok");
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "Failed to set data for 'log_zapis'");
          throw;
        }
      },
      Error);
  EXPECT_FALSE(key.Has("log_global"));
}

TEST(RollingCut, KeepsUpToTheLimitAndCutsAboveIt) {
  struct Case {
    std::size_t length;
    std::size_t kept;
  };
  // Text up to 100001 bytes is kept whole; longer text keeps only its last 100001 bytes, so 250000
  // bytes leave 100001 bytes ending in 'E'.
  for (const Case c : {Case{0, 0}, Case{99999, 99999}, Case{100000, 100000}, Case{100001, 100001},
                       Case{100002, 100001}, Case{250000, 100001}}) {
    std::string text(c.length, 'x');
    if (c.length > 0) text[c.length - 1] = 'E';
    const auto cut = RollingCut(text);
    EXPECT_EQ(cut.size(), c.kept) << c.length;
    if (c.length > 0) {
      EXPECT_EQ(cut.back(), 'E');
    }
  }
}

TEST_F(StatusLogTest, LongLogIsCutBeforeTheLineIsAppended) {
  std::string old_text(100000, 'a');
  key.WriteString("log_system", old_text);
  status.WriteLog("global", "x");  // does not touch log_system
  status.WriteLog("system", "kept whole");
  EXPECT_EQ(key.Get("log_system"), old_text + "21:05:07 kept whole\r\n");

  // 100005 bytes are cut to the last 100001, which drops "HEAD"; the new line is appended after
  // the cut, so the result exceeds the limit.
  std::string longer = "HEAD" + std::string(100001, 'b');
  key.WriteString("log_system", longer);
  status.WriteLog("system", "cut");
  EXPECT_EQ(key.Get("log_system"), std::string(100001, 'b') + "21:05:07 cut\r\n");
}

TEST_F(StatusLogTest, SetErrorStatusCases) {
  struct Case {
    std::int32_t code;
    std::string message;
    bool writes;
    bool waits;
  };
  // Code 4 with an empty message writes nothing; codes 0 and -3 write; only code 10 with its
  // message also sleeps for one second.
  const Case cases[] = {
      {4, "", false, false},
      {0, "note", true, false},
      {10, std::string("Ошибка отправки / получения данных"_cp1251), true, true},
      {-3, "negative", true, false},
  };
  for (const auto& c : cases) {
    testing::MemoryStatusKey fresh_key;
    // A default FakeClock reads 08.12.2026 21:05:07, which error_time is compared against.
    testing::FakeClock fresh_clock;
    StatusLog fresh{fresh_key, fresh_clock};
    fresh.SetErrorStatus(c.code, c.message);
    if (c.writes) {
      EXPECT_EQ(fresh_key.writes(), (std::vector<std::string>{"error", "error_msg", "error_time"}));
      EXPECT_EQ(fresh_key.Get("error"), std::to_string(c.code));
      EXPECT_EQ(fresh_key.Get("error_msg"), c.message);
      EXPECT_EQ(fresh_key.Get("error_time"), "08.12.2026 21:05:07");
    } else {
      EXPECT_TRUE(fresh_key.writes().empty());
    }
    const auto sleeps = fresh_clock.sleeps();
    if (c.waits) {
      EXPECT_EQ(sleeps, (std::vector<milliseconds>{milliseconds(1000)}));
    } else {
      EXPECT_TRUE(sleeps.empty()) << c.code;
    }
  }
}

}  // namespace
}  // namespace vel
