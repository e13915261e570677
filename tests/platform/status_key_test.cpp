#include "platform/status_key.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/error.h"
#include "support/memory_status_key.h"
#include "support/temp_dir.h"

namespace vel::platform {
namespace {

class SqliteStatusKeyTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string location = dir.File("nested/folder/status.db");
};

TEST_F(SqliteStatusKeyTest, CreatesItsFolderAndKeepsValuesAcrossOpens) {
  {
    auto key = OpenStatusKey(location);
    key->WriteString("path", "/srv/clinic");
    key->WriteString("log_system", std::string("line\r\n\xC0\xFF", 8));
  }
  auto key = OpenStatusKey(location);
  EXPECT_EQ(key->ReadString("path"), "/srv/clinic");
  EXPECT_EQ(key->ReadString("log_system"), std::string("line\r\n\xC0\xFF", 8));
  EXPECT_EQ(key->ReadString("missing"), "");
}

TEST_F(SqliteStatusKeyTest, NamesIgnoreCaseLikeRegistryValueNames) {
  auto key = OpenStatusKey(location);
  key->WriteString("Path", "a");
  key->WriteString("PATH", "b");
  EXPECT_EQ(key->ReadString("path"), "b");
  EXPECT_EQ(key->ListValues().size(), 1u);
}

TEST_F(SqliteStatusKeyTest, EmptyValueIsStoredAndReadAsEmpty) {
  auto key = OpenStatusKey(location);
  key->WriteString("error", "");
  const auto value = key->ReadValue("error");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->data, "");
  EXPECT_EQ(key->ReadString("error"), "");
}

TEST_F(SqliteStatusKeyTest, ReadStopsAtTheFirstNulAndTakesExpandedStrings) {
  auto key = OpenStatusKey(location);
  key->WriteValue("a", ValueType::kString, std::string("ab\0cd", 5));
  key->WriteValue("b", ValueType::kExpandString, "%SystemRoot%");
  EXPECT_EQ(key->ReadString("a"), "ab");
  EXPECT_EQ(key->ReadString("b"), "%SystemRoot%");
}

TEST_F(SqliteStatusKeyTest, OtherTypesFailTheStringRead) {
  auto key = OpenStatusKey(location);
  key->WriteValue("proxyport", ValueType::kNumber, "8080");
  key->WriteValue("blob", ValueType::kBinary, std::string("\0\1", 2));
  for (const char* name : {"proxyport", "blob"}) {
    try {
      key->ReadString(name);
      FAIL() << name;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid data type for '") + name + "'");
    }
  }
}

TEST_F(SqliteStatusKeyTest, RemoveAndList) {
  auto key = OpenStatusKey(location);
  key->WriteString("b", "2");
  key->WriteString("a", "1");
  const auto list = key->ListValues();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a");
  EXPECT_TRUE(key->RemoveValue("a"));
  EXPECT_FALSE(key->RemoveValue("a"));
  EXPECT_EQ(key->ReadString("a"), "");
}

TEST_F(SqliteStatusKeyTest, UnopenableLocationFailsWithItsName) {
  testing::WriteFileBytes(dir.File("plain"), "not a folder");
  const std::string bad = dir.File("plain/status.db");
  try {
    OpenStatusKey(bad);
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
  }
}

TEST_F(SqliteStatusKeyTest, NotADatabaseFailsToOpen) {
  testing::WriteFileBytes(location.substr(0, 0) + dir.File("junk.db"), std::string(8192, 'x'));
  EXPECT_THROW(OpenStatusKey(dir.File("junk.db")), Error);
}

TEST(UnavailableStatusKey, ReadsEmptyAndRefusesWrites) {
  auto key = UnavailableStatusKey();
  EXPECT_EQ(key->ReadString("path"), "");
  try {
    key->WriteString("version", "602");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'version'");
  }
}

// The rules every backend shares, over a store that refuses chosen names.
TEST(StatusKeyRules, ABatchIsWrittenWholeOrNotAtAll) {
  testing::MemoryStatusKey key;
  key.RefuseWrites("error_time");
  try {
    key.WriteStrings({{"error", "10"}, {"error_msg", "m"}, {"error_time", "t"}});
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'error'");
  }
  EXPECT_FALSE(key.Has("error"));
  EXPECT_FALSE(key.Has("error_msg"));
}

TEST(StatusKeyRules, AppendingToALogKeepsTheTextBeforeItsFirstNul) {
  testing::MemoryStatusKey key;
  key.WriteValue("log_sql", ValueType::kString, std::string("one\r\n\0junk", 10));
  key.AppendToLog("log_sql", "two");
  EXPECT_EQ(key.Get("log_sql"), "one\r\ntwo\r\n");
  key.WriteValue("log_sql", ValueType::kNumber, "1");
  EXPECT_THROW(key.AppendToLog("log_sql", "three"), Error);
  EXPECT_EQ(key.Get("log_sql"), "1");
}

// A reader in another process sees either the old or the new text of a value while a writer
// keeps replacing it, never a torn mixture.
TEST_F(SqliteStatusKeyTest, ReaderInAnotherProcessNeverSeesATornValue) {
  auto key = OpenStatusKey(location);
  key->WriteString("log_global", std::string(100000, 'a'));
  std::atomic<bool> done{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    char c = 'b';
    while (!done) {
      key->WriteString("log_global", std::string(100000, c));
      c = c == 'z' ? 'a' : static_cast<char>(c + 1);
      ++writes;
    }
  });
  const std::string reader = (testing::BinaryDir() / "status_key_reader").string();
  const std::string command = "'" + reader + "' '" + location + "' log_global 1500";
  const int status = std::system(command.c_str());
  done = true;
  writer.join();
  EXPECT_EQ(status, 0) << command;
  EXPECT_GT(writes.load(), 10);
}

}  // namespace
}  // namespace vel::platform
