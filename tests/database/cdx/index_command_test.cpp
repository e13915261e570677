// `vel_service index`, run as the real program on copies of the index fixtures.
#include <gtest/gtest.h>

#include "cdx_test_support.h"
#include "platform/status_key.h"
#include "support/run_program.h"

namespace vel {
namespace {

using db::cdx::testing::CopyFiles;
using db::cdx::testing::FixtureDir;
using vel::testing::ProgramResult;
using vel::testing::ShellQuote;

// Each test gets the small fixtures and the foxbin2prg tables in one temporary folder. That folder
// is stored as the "path" setting in a status store of its own, which Run passes to the program
// through VELSERVER2_STORE.
class IndexCommand : public ::testing::Test {
 protected:
  IndexCommand() {
    CopyFiles(FixtureDir() / "fixtures/small/base", dir.path());
    CopyFiles(FixtureDir() / "real/foxbin2prg", dir.path());
    platform::OpenStatusKey(store)->WriteString("path", dir.str());
  }

  ProgramResult Run(const std::string& arguments) {
    return vel::testing::RunProgram("VELSERVER2_STORE=" + ShellQuote(store) + " ", program,
                                    arguments);
  }

  vel::testing::TempDir dir;
  vel::testing::TempDir key_dir;
  // This depends on key_dir, which is declared above it and so is constructed first.
  std::string store = key_dir.File("status.db");
  std::string program = (vel::testing::BinaryDir() / "vel_service").string();
};

TEST_F(IndexCommand, PrintsTheListingOfTheTablesIndex) {
  // On success, the standard output is exactly the listing file of the fixture.
  const ProgramResult result = Run("index m1005");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out,
            vel::testing::ReadFileBytes(FixtureDir() / "fixtures/small/base/m1005.lst"));
  // --path overrides the setting; the table name's case does not matter.
  vel::testing::TempDir other;
  CopyFiles(FixtureDir() / "real/tabmenu", other.path());
  // The upper-case table name is still found, in the folder given with --path.
  const ProgramResult tdxlog = Run("index TDXLOG --path " + ShellQuote(other.str()));
  EXPECT_EQ(tdxlog.exit_code, 0) << tdxlog.err;
  EXPECT_NE(tdxlog.out.find("# tag TAG1 keylen 8 opt 0x60 desc 0 collate MACHINE key xstart"),
            std::string::npos);
}

TEST_F(IndexCommand, NamesTheTagsTheServiceWillNotWrite) {
  const ProgramResult result = Run("index fb2p_dbf");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The listing gives a "# read-only" line for each tag the service will not write.
  EXPECT_NE(result.out.find("# read-only: tag NOTDELETED: it is a bitmap tag"), std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("# read-only: tag DEPTO"), std::string::npos) << result.out;
}

TEST_F(IndexCommand, FailuresAndWrongCommandLines) {
  const ProgramResult missing = Run("index nosuch");
  // Exit code 1 means the command ran but failed, with the reason printed on stderr.
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("File 'nosuch.dbf' does not exist."), std::string::npos)
      << missing.err;
  // Only the index is removed; the table remains, so the error concerns the missing .cdx.
  std::filesystem::remove(dir.path() / "m2401.cdx");
  const ProgramResult no_index = Run("index m2401");
  EXPECT_EQ(no_index.exit_code, 1);
  EXPECT_NE(no_index.err.find("Structural .CDX file is not found."), std::string::npos)
      << no_index.err;
  for (const char* arguments : {"index", "index a b", "index --path"}) {
    const ProgramResult result = Run(arguments);
    // Exit code 2 is used for command lines with a missing or extra table name, or --path without
    // a value.
    EXPECT_EQ(result.exit_code, 2) << arguments;
    EXPECT_NE(result.err.find("usage: vel_service index"), std::string::npos) << arguments;
  }
}

}  // namespace
}  // namespace vel
