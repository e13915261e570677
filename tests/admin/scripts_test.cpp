/*
 * Checks the script texts that admin/scripts builds: the Windows update and restart batch files
 * byte for byte, and the quoting of shell words. On POSIX it also runs a generated update script
 * for real, with systemctl and sleep found on PATH as scripts that append their arguments to a
 * log. It also starts a script through LaunchDetached and waits for the marker file that script
 * writes.
 */
#include "admin/scripts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/cp1251_literal.h"
#include "platform/launch.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vel {
namespace {

TEST(BatchFiles, UpdateHasSevenCrLfLinesWithTheOemFolder) {
  // The OEM folder is given already converted; its bytes go in unchanged.
  const std::string oem_folder = "c:\\\x8F\xE0\xAE\xA3\xE0\xA0\xAC\xAC\xEB\\";
  // The drive letter comes as its own argument, lower case here, and its line comes first so that
  // the following cd applies on that drive.
  EXPECT_EQ(
      UpdateBatchFile('c', oem_folder, "ZezUvozizo2", {"vel_service.exe", "vel_servicenew.exe"}),
      "c:\r\n"
      "cd \"" +
          oem_folder +
          "\"\r\n"
          "%systemroot%\\system32\\net stop ZezUvozizo2\r\n"
          "TIMEOUT /T 10 /NOBREAK\r\n"
          "del \"" +
          oem_folder +
          "vel_service.exe\"\r\n"
          "rename \"" +
          oem_folder +
          "vel_servicenew.exe\" vel_service.exe\r\n"
          "%systemroot%\\system32\\net start ZezUvozizo2\r\n");
  // The restart file has no drive or cd line; it only stops and starts the service.
  EXPECT_EQ(RestartBatchFile("ZezUvozizo2"),
            "%systemroot%\\system32\\net stop ZezUvozizo2\r\n"
            "%systemroot%\\system32\\net start ZezUvozizo2\r\n");
}

TEST(ShellScripts, WordsAreQuotedAgainstEveryShellCharacter) {
  EXPECT_EQ(ShellWord("plain"), "'plain'");
  // Each single quote closes the quoted word, adds an escaped quote and reopens the word. The
  // characters $, backquotes and double quotes stay literal inside single quotes.
  EXPECT_EQ(ShellWord("it's $HOME `x` \"q\""), "'it'\\''s $HOME `x` \"q\"'");
}

#ifndef _WIN32  // the shell scripts of the POSIX build
// Runs the update script for real in a folder with awkward characters, with systemctl and
// sleep replaced by recording stubs, and checks that the new program replaced the old one.
TEST(ShellScripts, UpdateScriptReplacesTheProgramBetweenStopAndStart) {
  testing::TempDir dir;
  // The apostrophe, the dollar sign and the blank in this name would break an unquoted or
  // double-quoted script.
  const auto folder = dir.path() / "it's a $folder";
  const auto stubs = dir.path() / "stubs";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(stubs);
  const std::string log = dir.File("calls.log");
  testing::WriteFileBytes(stubs / "systemctl",
                          "#!/bin/sh\necho \"systemctl $*\" >> '" + log + "'\n");
  testing::WriteFileBytes(stubs / "sleep", "#!/bin/sh\necho \"sleep $*\" >> '" + log + "'\n");
  for (const char* stub : {"systemctl", "sleep"}) {
    // owner_all gives the scripts the execute bit they need to be run when found through PATH.
    std::filesystem::permissions(stubs / stub, std::filesystem::perms::owner_all);
  }
  testing::WriteFileBytes(folder / "vel_service", "old program");
  testing::WriteFileBytes(folder / "vel_servicenew", "new program");
  const std::string script = (folder / "serv.sh").string();
  testing::WriteFileBytes(
      script, UpdateShellScript(folder.string() + "/", "ZezUvozizo2",
                                {platform::kProgramFileName, platform::kNewProgramFileName}));

  // Putting the stub folder first in PATH makes the script's systemctl and sleep resolve to the
  // logging scripts.
  const auto result = testing::RunProgram("PATH=" + testing::ShellQuote(stubs.string()) + ":$PATH ",
                                          "/bin/sh", testing::ShellQuote(script));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(testing::ReadFileBytes(folder / "vel_service"), "new program");
  EXPECT_FALSE(std::filesystem::exists(folder / "vel_servicenew"));
  const auto perms = std::filesystem::status(folder / "vel_service").permissions();
  EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
  // The log shows the order: stop, then the ten-second sleep, then start. The file checks above
  // show that the move happened in between.
  EXPECT_EQ(testing::ReadFileBytes(log),
            "systemctl stop ZezUvozizo2\nsleep 10\nsystemctl start ZezUvozizo2\n");
}

TEST(LaunchDetached, StartsTheScriptAndReportsAMissingOne) {
  testing::TempDir dir;
  const std::string marker = dir.File("ran");
  const std::string script = dir.File("restart.sh");
  testing::WriteFileBytes(script, "#!/bin/sh\necho started > '" + marker + "'\n");
  ASSERT_TRUE(platform::LaunchDetached(script));
  // The script runs on its own; give it time to leave its mark.
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i) {
    testing::RunProgram("", "/bin/sleep", "0.01");
  }
  EXPECT_EQ(testing::ReadFileBytes(marker), "started\n");
  // A missing script must come back as false.
  EXPECT_FALSE(platform::LaunchDetached(dir.File("absent.sh")));
}
#endif

}  // namespace
}  // namespace vel
