// The POSIX status store: logs kept as pieces read exactly as whole values, gathered writes
// reach other readers and the disk, read-only opening, and failed commits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "core/error.h"
#include "platform/status_key.h"
#include "support/held_store_lock.h"
#include "support/memory_status_key.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vel::platform {
namespace {

using std::chrono::milliseconds;

class StatusStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<StatusKey> Open(StoreUse use) { return OpenStatusKey(location, use); }

  // Reads `name` through a second connection until it shows `expected` or 5 s pass.
  bool ReaderSees(const std::string& name, const std::string& expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      if (Open(StoreUse::kRead)->ReadString(name) == expected) return true;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
  }

  testing::TempDir dir;
  std::string location = dir.File("status.db");
};

// Lines of random length around the rolling window, a log replaced whole, a log holding a
// NUL, and reopening (pieces read back from disk and trimmed further): the service's store
// must hold, and every reader see, exactly what the plain rule gives.
TEST_F(StatusStoreTest, LogsReadExactlyAsTheRollingWindowRuleGives) {
  for (const StoreUse use : {StoreUse::kService, StoreUse::kAdminister}) {
    std::filesystem::remove(location);
    testing::MemoryStatusKey expected;
    auto key = Open(use);
    std::mt19937 random(7);
    // Administration commits every line: fewer, longer lines pass the window too.
    const int appends = use == StoreUse::kService ? 4000 : 600;
    const std::size_t scale = use == StoreUse::kService ? 1 : 8;
    for (int i = 0; i < appends; ++i) {
      const std::string name = i % 3 == 0 ? "log_system" : "log_global";
      const std::size_t length = scale * (random() % (i % 50 == 0 ? 3000 : 250));
      const std::string line(length, static_cast<char>('a' + i % 26));
      key->AppendToLog(name, line);
      expected.AppendToLog(name, line);
      if (i == appends / 4) {
        key->WriteString("log_system", "reset\r\n");
        expected.WriteString("log_system", "reset\r\n");
      }
      if (i == appends / 3) {
        key->WriteString("log_global", std::string("head\0tail", 9));
        expected.WriteString("log_global", std::string("head\0tail", 9));
      }
      if (i == appends / 2 || i == 3 * appends / 4) key = Open(use);
      ASSERT_EQ(key->ReadString(name), expected.ReadString(name)) << i;
    }
    ASSERT_TRUE(key->Flush());
    for (const char* name : {"log_system", "log_global"}) {
      EXPECT_GT(expected.Get(name).size(), kLogLimit);
      EXPECT_EQ(Open(StoreUse::kRead)->ReadString(name), expected.Get(name)) << name;
      EXPECT_EQ(testing::ViewData(location, name), expected.Get(name)) << name;
    }
    const auto listed = Open(StoreUse::kRead)->ListValues();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "log_global");
    EXPECT_EQ(listed[0].data, expected.Get("log_global"));
  }
}

TEST_F(StatusStoreTest, TheServicesWritesReachOtherReadersWithoutAFlush) {
  auto key = Open(StoreUse::kService);
  key->WriteString("query_time", "08.12.2026 10:00:00");
  key->AppendToLog("log_global", "Go.");
  EXPECT_EQ(key->ReadString("query_time"), "08.12.2026 10:00:00");
  EXPECT_TRUE(ReaderSees("query_time", "08.12.2026 10:00:00"));
  EXPECT_TRUE(ReaderSees("log_global", "Go.\r\n"));
}

TEST_F(StatusStoreTest, AnAdministrationWriteIsOnDiskWhenItReturns) {
  auto key = Open(StoreUse::kAdminister);
  key->WriteValue("path", ValueType::kString, "/srv/clinic");
  key->WriteValue("proxyport", ValueType::kNumber, "3128");
  EXPECT_EQ(testing::ViewData(location, "path"), "/srv/clinic");
  EXPECT_TRUE(key->RemoveValue("proxyport"));
  EXPECT_EQ(testing::ViewData(location, "proxyport"), "<missing>");
}

TEST_F(StatusStoreTest, ClosingPutsEverythingOnDisk) {
  {
    auto key = Open(StoreUse::kService);
    for (int i = 0; i < 100; ++i) key->AppendToLog("log_global", "line " + std::to_string(i));
    key->WriteString("service_stop", "08.12.2026 10:00:00");
  }
  EXPECT_EQ(testing::ViewData(location, "service_stop"), "08.12.2026 10:00:00");
  EXPECT_EQ(testing::ViewData(location, "log_global").substr(0, 8), "line 0\r\n");
}

// The writer ends without closing 1.5 s after writing: the gathered writes are on disk.
TEST_F(StatusStoreTest, ACrashLosesAtMostTheLastSecond) {
  const std::string writer = (testing::BinaryDir() / "status_store_writer").string();
  const testing::ProgramResult result =
      testing::RunProgram("", writer, testing::ShellQuote(location) + " written 1500");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  auto key = Open(StoreUse::kRead);
  EXPECT_EQ(key->ReadString("query_time"), "written");
  EXPECT_EQ(key->ReadString("log_global"), "written\r\n");
}

TEST_F(StatusStoreTest, ReadingWorksWhileAnotherProcessHoldsTheWriteLock) {
  Open(StoreUse::kAdminister)->WriteString("path", "/srv/clinic");
  testing::HeldStoreLock lock(location);
  const auto started = std::chrono::steady_clock::now();
  auto key = Open(StoreUse::kRead);
  EXPECT_EQ(key->ReadString("path"), "/srv/clinic");
  EXPECT_EQ(key->ListValues().size(), 1u);
  // No wait for the lock at all (the old store waited out its 10 s busy time-out).
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_THROW(key->WriteString("path", "/x"), Error);
}

TEST_F(StatusStoreTest, ReadingWorksOnAnImmutableStore) {
  Open(StoreUse::kAdminister)->WriteString("path", "/srv/clinic");
  struct Case {
    const char* what;
    std::string target;
  };
  for (const Case& c : {Case{"file", location}, Case{"folder and file", dir.str()}}) {
    const std::string quoted = testing::ShellQuote(c.target);
    const std::string all = testing::ShellQuote(location) + " " + quoted;
    if (std::system(("chattr +i " + all + " 2>/dev/null").c_str()) != 0) {
      std::system(("chattr -i " + all + " 2>/dev/null").c_str());
      GTEST_SKIP() << "this file system cannot make files immutable";
    }
    std::string read;
    std::string error;
    try {
      read = Open(StoreUse::kRead)->ReadString("path");
    } catch (const Error& e) {
      error = e.what();
    }
    std::system(("chattr -i " + all).c_str());
    EXPECT_EQ(read, "/srv/clinic") << c.what << ": " << error;
  }
}

TEST_F(StatusStoreTest, AReadOfAStoreNeverWrittenIsEmptyAndCreatesNothing) {
  const std::string nested = dir.File("not/yet/status.db");
  auto key = OpenStatusKey(nested, StoreUse::kRead);
  EXPECT_EQ(key->ReadString("path"), "");
  EXPECT_TRUE(key->ListValues().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("not")));
}

// While the lock is held the service keeps its writes; an error status reaches the disk
// whole once the lock is free, from the same key.
TEST_F(StatusStoreTest, AFailedCommitKeepsTheWritesAndTheStoreWorksAgain) {
  auto key = Open(StoreUse::kService);
  key->WriteString("error", "");
  ASSERT_TRUE(key->Flush());
  testing::HeldStoreLock lock(location);
  key->WriteStrings({{"error", "10"}, {"error_msg", "message"}, {"error_time", "time"}});
  EXPECT_FALSE(key->Flush());
  EXPECT_EQ(key->ReadString("error_msg"), "message");
  EXPECT_EQ(testing::ViewData(location, "error"), "");
  EXPECT_EQ(testing::ViewData(location, "error_msg"), "<missing>");
  lock.Release();
  EXPECT_TRUE(key->Flush());
  EXPECT_EQ(testing::ViewData(location, "error"), "10");
  EXPECT_EQ(testing::ViewData(location, "error_msg"), "message");
  EXPECT_EQ(testing::ViewData(location, "error_time"), "time");
  key->WriteString("query_time", "later");
  EXPECT_TRUE(key->Flush());
  EXPECT_EQ(testing::ViewData(location, "query_time"), "later");
}

// An administration write that cannot be committed fails, leaves nothing of its batch, and
// the same key writes again once the lock is free.
TEST_F(StatusStoreTest, ARefusedAdministrationWriteLeavesNothingAndTheKeyWorksAgain) {
  auto key = Open(StoreUse::kAdminister);
  key->WriteString("error", "");
  {
    testing::HeldStoreLock lock(location);
    try {
      key->WriteStrings({{"error", "10"}, {"error_msg", "message"}, {"error_time", "time"}});
      FAIL();
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Failed to set data for 'error'");
    }
    EXPECT_EQ(key->ReadString("error"), "");
    EXPECT_EQ(key->ReadString("error_msg"), "");
  }
  key->WriteStrings({{"error", "11"}, {"error_msg", "again"}, {"error_time", "t"}});
  EXPECT_EQ(testing::ViewData(location, "error_msg"), "again");
}

// A store written before logs were kept as pieces: its values stay, and it works on.
TEST_F(StatusStoreTest, AStoreOfWholeValuesIsTakenOver) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(location.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL;"
                           "CREATE TABLE status_keys (path TEXT PRIMARY KEY COLLATE NOCASE);"
                           "CREATE TABLE status_values (key_path TEXT NOT NULL COLLATE NOCASE,"
                           " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL,"
                           " data BLOB NOT NULL, PRIMARY KEY (key_path, name)) WITHOUT ROWID;"
                           "INSERT INTO status_values VALUES ('Software\\VelServer2', 'path', 1,"
                           " '/srv/clinic'), ('Software\\VelServer2', 'log_system', 1,"
                           " X'6F6C640D0A');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  EXPECT_EQ(Open(StoreUse::kRead)->ReadString("log_system"), "old\r\n");
  {
    auto key = Open(StoreUse::kService);
    EXPECT_EQ(key->ReadString("path"), "/srv/clinic");
    key->AppendToLog("log_system", "new");
  }
  EXPECT_EQ(testing::ViewData(location, "log_system"), "old\r\nnew\r\n");
  EXPECT_EQ(testing::ViewData(location, "path"), "/srv/clinic");
}

}  // namespace
}  // namespace vel::platform
