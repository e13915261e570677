// The administrator's command line, run as the real program.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/cp1251_literal.h"
#include "platform/status_key.h"
#include "support/held_store_lock.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vel {
namespace {

using testing::ProgramResult;
using testing::ShellQuote;

// Each run sets VELSERVER2_STORE to a store inside the test's temporary folder. The program
// therefore reads and writes only that store.
class CommandLineTest : public ::testing::Test {
 protected:
  ProgramResult Run(const std::string& arguments) {
    return testing::RunProgram("VELSERVER2_STORE=" + ShellQuote(store) + " ", program, arguments);
  }

  testing::TempDir dir;
  std::string store = dir.File("key/status.db");
  std::string program = (testing::BinaryDir() / "vel_service").string();
};

TEST_F(CommandLineTest, SetThenGetPrintsTheValue) {
  EXPECT_EQ(Run("set path /x").exit_code, 0);
  const ProgramResult got = Run("get path");
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.out, "/x\n");
  // A name that was never set still prints one empty line.
  EXPECT_EQ(Run("get never_set").out, "\n");
}

TEST_F(CommandLineTest, UnsetRemovesTheValue) {
  Run("set id 12");
  EXPECT_EQ(Run("unset id").exit_code, 0);
  // The removal is checked by opening the store directly rather than through the program.
  EXPECT_FALSE(platform::OpenStatusKey(store)->ReadValue("id").has_value());
}

TEST_F(CommandLineTest, ValueOfAnotherTypeIsReportedNotPrinted) {
  EXPECT_EQ(Run("set --type number proxyport 5").exit_code, 0);
  const ProgramResult got = Run("get proxyport");
  // A value that is not a string is not printed. get exits 1 and names its type on stderr, and the
  // stored type stays number.
  EXPECT_EQ(got.exit_code, 1);
  EXPECT_NE(got.err.find("number"), std::string::npos) << got.err;
  EXPECT_EQ(platform::OpenStatusKey(store)->ReadValue("proxyport")->type,
            platform::ValueType::kNumber);
}

TEST_F(CommandLineTest, WrongCommandLinesShowUsageAndExitTwo) {
  // Unknown verbs, missing or extra arguments, and an unknown --type all exit 2, write "usage" to
  // stderr and print nothing to stdout.
  for (const char* arguments : {"frobnicate", "get", "get a b", "set onlyname",
                                "set --type weird a b", "unset", "log", "status extra"}) {
    const ProgramResult result = Run(arguments);
    EXPECT_EQ(result.exit_code, 2) << arguments;
    EXPECT_NE(result.err.find("usage"), std::string::npos) << arguments << ": " << result.err;
    EXPECT_EQ(result.out, "") << arguments;
  }
}

TEST_F(CommandLineTest, WithoutASwitchOutsideTheServiceManagerItReportsAndFails) {
  // env -u drops INVOCATION_ID, which systemd sets for the processes it starts. The program then
  // starts with no verb and no service manager.
  const ProgramResult result = testing::RunProgram(
      "env -u INVOCATION_ID VELSERVER2_STORE=" + ShellQuote(store) + " ", program, "");
  EXPECT_EQ(result.exit_code, 1);
  // rfind with position 0 only matches at the start, so stderr must begin with this text.
  EXPECT_EQ(result.err.rfind("vel_service: The service process could not connect to the service "
                             "manager",
                             0),
            0u)
      << result.err;
  // The store file must not exist afterwards.
  EXPECT_FALSE(std::filesystem::exists(store)) << "nothing was started";
}

// The reading verbs open the store read-only: another process's write lock does not stop
// them, and they never wait for it.
TEST_F(CommandLineTest, ReadingVerbsWorkWhileAnotherProcessHoldsTheWriteLock) {
  ASSERT_EQ(Run("set path /srv/clinic").exit_code, 0);
  platform::OpenStatusKey(store)->WriteString("log_system", "10:00:00 started\r\n");
  // The lock is held until the end of the test, through every run below.
  testing::HeldStoreLock lock(store);
  struct Case {
    const char* arguments;
    const char* shows;
  };
  for (const Case c : {Case{"get path", "/srv/clinic\n"}, Case{"log system", "10:00:00 started\n"},
                       Case{"status", "/srv/clinic"}}) {
    const ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_code, 0) << c.arguments << ": " << result.err;
    EXPECT_NE(result.out.find(c.shows), std::string::npos) << c.arguments << ": " << result.out;
  }
  // A writing verb cannot take the lock and exits 1.
  EXPECT_EQ(Run("set path /elsewhere").exit_code, 1);
}

TEST_F(CommandLineTest, StoreThatCannotBeOpenedNamesTheFile) {
  testing::WriteFileBytes(dir.File("plain"), "x");
  // The store's folder would be a path inside a plain file, so the store cannot be opened.
  store = dir.File("plain/status.db");
  const ProgramResult result = Run("get path");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find(store), std::string::npos) << result.err;
  // The only newline is the last character, so the error is a single line.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
}

// The expected text in the checks below is written as UTF-8 literals, while the stored logs are
// Windows-1251.
TEST_F(CommandLineTest, StatusMasksPasswordsAndShowsTheSystemLogInUtf8) {
  Run("set pass s3cret");
  Run("set proxypass hidden");
  Run("set path /srv/clinic");
  {
    auto key = platform::OpenStatusKey(store);
    key->WriteString("log_system", "10:00:00 first\r\n10:00:01 Ошибка\r\n"_cp1251);
    key->WriteString("error_msg", "Не обнаружено"_cp1251);
  }
  const ProgramResult result = Run("status");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.find("s3cret"), std::string::npos);
  EXPECT_EQ(result.out.find("hidden"), std::string::npos);
  EXPECT_NE(result.out.find("/srv/clinic"), std::string::npos);
  EXPECT_NE(result.out.find("10:00:01 Ошибка"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Не обнаружено"), std::string::npos);
  // This text is never written to the store; status prints it itself.
  EXPECT_NE(result.out.find("Запись через интернет"), std::string::npos);
}

TEST_F(CommandLineTest, LogPrintsOneCategory) {
  {
    auto key = platform::OpenStatusKey(store);
    key->WriteString("log_sql", "10:00:00  [3] select 1\r\n");
  }
  const ProgramResult result = Run("log sql");
  EXPECT_EQ(result.exit_code, 0);
  // The log is printed unchanged except that each CRLF becomes LF.
  EXPECT_EQ(result.out, "10:00:00  [3] select 1\n");
}

}  // namespace
}  // namespace vel
