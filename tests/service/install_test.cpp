// Registering and removing the service, run as the real program against a unit folder of the
// test's own (the real systemd is never asked then).
#include <gtest/gtest.h>

#include <filesystem>

#include "service/install_commands.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace vel {
namespace {

using testing::ShellQuote;

// Each test gets its own folder for the unit file and the status store, so the program never
// touches the system's units.
class InstallTest : public ::testing::Test {
 protected:
  testing::ProgramResult Run(const std::string& arguments) {
    // Both variables are put in front of the program as shell assignments, each quoted, so paths
    // with spaces survive the shell.
    return testing::RunProgram("VELSERVER2_UNIT_DIR=" + ShellQuote(units.str()) +
                                   " VELSERVER2_STORE=" + ShellQuote(units.File("store.db")) + " ",
                               program, arguments);
  }
  // The unit file the program is expected to write into the test's folder.
  std::string Unit() { return units.File("ZezUvozizo2.service"); }

  testing::TempDir units;
  // The program is run straight from the build's binary folder.
  std::string program = (testing::BinaryDir() / "vel_service").string();
};

TEST_F(InstallTest, InstallWritesTheUnitAndReportsSuccess) {
  // The switch is matched in any case, so "/INSTALL" and "-install" both install.
  const auto result = Run("/INSTALL");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "Service installed successfully\n");
  const std::string unit = testing::ReadFileBytes(Unit());
  EXPECT_NE(unit.find("Description=VelServer2 - Запись через интернет\n"), std::string::npos);
  // ExecStart holds the canonical path of the program, not the relative form it was started with.
  EXPECT_NE(unit.find("ExecStart=" + std::filesystem::canonical(program).string() + "\n"),
            std::string::npos)
      << unit;
  EXPECT_NE(unit.find("Restart=no\n"), std::string::npos);
  EXPECT_NE(unit.find("User=root\n"), std::string::npos);
  EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos);
  // The unit passes the store path on to the service, so the running service reads the same store
  // the installer used.
  EXPECT_NE(unit.find("Environment=VELSERVER2_STORE=" + units.File("store.db")), std::string::npos);
}

TEST_F(InstallTest, InstallingTwiceFailsWithTheManagersText) {
  ASSERT_EQ(Run("-install").exit_code, 0);
  const auto result = Run("/Install");
  // A second install fails with exit code 1, writes nothing to standard output, and puts the
  // manager's text, with the unit's full path, on standard error.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Service \"VelServer2 - Запись через интернет\" failed to install with error: \"Unit "
            "file " +
                Unit() + " already exists.\"\n");
}

TEST_F(InstallTest, UninstallRemovesAndAnAbsentServiceFails) {
  ASSERT_EQ(Run("/INSTALL /SILENT").exit_code, 0);
  const auto removed = Run("/UNINSTALL");
  EXPECT_EQ(removed.exit_code, 0);
  EXPECT_EQ(removed.out, "Service uninstalled successfully\n");
  EXPECT_FALSE(std::filesystem::exists(Unit()));
  const auto again = Run("/uninstall");
  EXPECT_EQ(again.exit_code, 1);
  // Unlike the install message, this one names the unit by its file name alone.
  EXPECT_EQ(again.err,
            "Service \"VelServer2 - Запись через интернет\" failed to uninstall with error: "
            "\"Unit file ZezUvozizo2.service does not exist.\"\n");
}

TEST_F(InstallTest, SilentSuppressesOnlyTheSuccessLine) {
  // SILENT may come after the command with either prefix and in any case; it hides the success
  // line but the unit is still written.
  const auto result = Run("/install -SILENT");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(std::filesystem::exists(Unit()));
}

// A switch counts only as the command itself: anywhere else it is an argument like any other.
TEST_F(InstallTest, SwitchesAfterAnotherCommandAreArguments) {
  // "-install" after set is the value stored for pass: no unit appears, and get returns it
  // unchanged.
  ASSERT_EQ(Run("set pass -install").exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(Unit()));
  EXPECT_EQ(Run("get pass").out, "-install\n");

  ASSERT_EQ(Run("/INSTALL /SILENT").exit_code, 0);
  // The statement fails on a folder without tables; the unit must still be there.
  const auto sql = Run("sql /UNINSTALL --path " + ShellQuote(units.str()));
  EXPECT_NE(sql.exit_code, 0);
  EXPECT_EQ(sql.out, "");
  EXPECT_TRUE(std::filesystem::exists(Unit()));
}

TEST_F(InstallTest, OnlySilentMayFollowTheSwitch) {
  struct Case {
    const char* arguments;
    int exit_code;
  };
  // Each of these gets exit code 2 and the usage text: a switch before the command, a word after
  // it, two commands, a doubled prefix or a longer word.
  const Case cases[] = {
      {"-SILENT /install", 2},  // /SILENT is no command
      {"/install run", 2},     {"/uninstall /install", 2}, {"//install", 2}, {"/installx", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto result = Run(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE(result.err.find("usage:"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(Unit()));
  }
}

TEST(Switches, SlashOrDashAndAnyCase) {
  // One '/' or '-' followed by the name in any case counts; no prefix, a doubled prefix or extra
  // letters do not.
  EXPECT_TRUE(IsSwitch("/install", "INSTALL"));
  EXPECT_TRUE(IsSwitch("-InStAlL", "INSTALL"));
  EXPECT_FALSE(IsSwitch("install", "INSTALL"));
  EXPECT_FALSE(IsSwitch("//install", "INSTALL"));
  EXPECT_FALSE(IsSwitch("/installx", "INSTALL"));
}

}  // namespace
}  // namespace vel
