/*
 * Tests the start-up helpers against an in-memory status key and a fake clock. ResetStatusValues
 * must overwrite a fixed list of status values in a fixed order and leave the others alone.
 * LoadSettings must read settings with their defaults and reject a value of the wrong type.
 * SettingsList must keep each name in the place where it was first set.
 */
#include "status/start_values.h"

#include <gtest/gtest.h>

#include "core/cp1251_literal.h"
#include "core/error.h"
#include "support/fake_clock.h"
#include "support/memory_status_key.h"

namespace vel {
namespace {

TEST(StartValues, ResetWritesTheStartTextsWhateverTheyHeld) {
  testing::MemoryStatusKey key;
  testing::FakeClock clock{DateTime::FromParts({2026, 12, 8}, {9, 5, 7, 0})};
  StatusLog status{key, clock};
  const std::vector<std::string> names = {
      "version",   "service_start", "service_path", "critical_error", "error",      "error_time",
      "error_msg", "reload_spec",   "reload_rasp",  "record_sysf",    "record_cnt", "record_time",
      "query_in",  "query_out",     "query_time",   "log_global"};
  // Each reset value is seeded with an old text, so the test shows it gets overwritten whatever it
  // held.
  for (const auto& name : names) key.WriteString(name, "old " + name);
  for (const char* kept :
       {"log_system", "log_sql", "user_cnt", "reload_user", "service_stop", "path", "id", "pass"}) {
    key.WriteString(kept, std::string("old ") + kept);
  }
  // Clears the record of earlier writes, so writes() lists only what ResetStatusValues does.
  key.ClearWrites();

  ResetStatusValues(status, clock, "/opt/vel/");

  // An exact match means each name is written once, in this order, and no other value is touched.
  EXPECT_EQ(key.writes(), names) << "the values are reset in start order";
  const std::string not_found(std::string_view("Не обнаружено"_cp1251));
  // The clock's {9, 5, 7, 0} shows as "9:05:07": the hour has no leading zero, while minutes and
  // seconds have two digits.
  const std::map<std::string, std::string> expected = {{"version", "602"},
                                                       {"service_start", "08.12.2026 9:05:07"},
                                                       {"service_path", "/opt/vel/"},
                                                       {"critical_error", not_found},
                                                       {"error", ""},
                                                       {"error_time", ""},
                                                       {"error_msg", not_found},
                                                       {"reload_spec", ""},
                                                       {"reload_rasp", ""},
                                                       {"record_sysf", ""},
                                                       {"record_cnt", "0"},
                                                       {"record_time", ""},
                                                       {"query_in", ""},
                                                       {"query_out", ""},
                                                       {"query_time", ""},
                                                       {"log_global", ""}};
  for (const auto& [name, value] : expected) EXPECT_EQ(key.Get(name), value) << name;
  for (const char* kept : {"log_system", "log_sql", "user_cnt", "reload_user", "service_stop"}) {
    EXPECT_EQ(key.Get(kept), std::string("old ") + kept);
  }
}

TEST(StartValues, SettingsLoadWithDefaultsAndMissingValuesEmpty) {
  testing::MemoryStatusKey key;
  testing::FakeClock clock;
  StatusLog status{key, clock};
  key.WriteString("id", "77");
  SettingsList settings;
  // Only "id" is present; absent settings load as empty text, except the two server settings,
  // which have defaults.
  LoadSettings(status, settings);
  EXPECT_EQ(settings.Get("path"), "");
  EXPECT_EQ(settings.Get("id"), "77");
  EXPECT_EQ(settings.Get("pass"), "");
  EXPECT_EQ(settings.Get("server"), "http://localhost");
  EXPECT_EQ(settings.Get("update_server"), "http://localhost");

  // With "server" set and "update_server" absent, update_server takes the server value; once it is
  // set itself, its own value wins.
  key.WriteString("server", "http://booking.example:8080");
  SettingsList again;
  LoadSettings(status, again);
  EXPECT_EQ(again.Get("update_server"), "http://booking.example:8080");
  key.WriteString("update_server", "http://updates.example");
  SettingsList third;
  LoadSettings(status, third);
  EXPECT_EQ(third.Get("update_server"), "http://updates.example");
}

TEST(StartValues, SettingOfTheWrongTypeFailsTheLoad) {
  testing::MemoryStatusKey key;
  testing::FakeClock clock;
  StatusLog status{key, clock};
  // A number-typed value under a text setting makes LoadSettings throw an Error that names the
  // value.
  key.WriteValue("pass", platform::ValueType::kNumber, "5");
  SettingsList settings;
  try {
    LoadSettings(status, settings);
    FAIL() << "a number setting must fail the load";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'pass'");
  }
}

TEST(SettingsList, AppendsNewNamesAndReplacesPresentOnes) {
  SettingsList settings;
  settings.Set("proxy", "a");
  settings.Set("path", "b");
  // Setting "proxy" again replaces its value in its first position and does not append a second
  // row.
  settings.Set("proxy", "c");
  EXPECT_EQ(settings.rows(),
            (std::vector<std::pair<std::string, std::string>>{{"proxy", "c"}, {"path", "b"}}));
  EXPECT_EQ(settings.Get("missing"), "");
}

}  // namespace
}  // namespace vel
