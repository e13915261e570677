// Table files stay usable by the desk program while the engine has them open: the C runtime's
// fstream opens a file as the desk program does (reading and writing, others may read and
// write), and both sides see each other's bytes at once.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/cp1251_literal.h"
#include "core/error.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace vel::platform {
namespace {

std::span<const std::byte> Bytes(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

std::string ReadBack(SharedFile& file, std::uint64_t offset, std::size_t size) {
  std::string text(size, '\0');
  const std::size_t n = file.ReadAt(offset, std::as_writable_bytes(std::span(text)));
  text.resize(n);
  return text;
}

TEST(SharedTableFile, DeskHandleAndEngineWriteTheSameFileSideBySide) {
  testing::TempDir dir;
  const std::string path = dir.File("m2401.dbf");
  testing::WriteFileBytes(path, std::string(64, '.'));

  // The desk program has the table open first.
  std::fstream desk(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(desk.is_open());

  auto engine = OpenSharedFile(path, /*writable=*/true);
  engine->WriteAt(10, Bytes("ENGINE"));
  desk.seekg(10);
  char seen[7] = {};
  desk.read(seen, 6);
  EXPECT_STREQ(seen, "ENGINE");

  desk.seekp(40);
  desk.write("DESK", 4);
  desk.flush();
  EXPECT_EQ(ReadBack(*engine, 40, 4), "DESK");
  EXPECT_EQ(engine->Size(), 64u);

  // Another desk station opens it while both handles are open.
  std::ifstream second(path, std::ios::binary);
  EXPECT_TRUE(second.is_open());

  // Reading at the end gives what is there, not an error.
  EXPECT_EQ(ReadBack(*engine, 60, 10), "....");
  EXPECT_EQ(ReadBack(*engine, 200, 10), "");
}

TEST(SharedTableFile, TheDeskMayRenameATableTheEngineHoldsOpen) {
  testing::TempDir dir;
  const std::string path = dir.File("c2402.dbf");
  testing::WriteFileBytes(path, "table");
  auto engine = OpenSharedFile(path, /*writable=*/false);
  std::error_code ec;
  std::filesystem::rename(path, dir.File("c2402.bak"), ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(ReadBack(*engine, 0, 5), "table");
}

TEST(SharedTableFile, CyrillicFoldersWorkWhateverTheAnsiCodePage) {
  testing::TempDir dir;
  const std::string folder = dir.str() + std::string("\\Регистратура"_cp1251);
  const std::string path = folder + "\\m1005.dbf";
  // The folder is made through the engine's own Windows-1251 path, not the C runtime's.
  ASSERT_FALSE(DirectoryExists(folder));
  auto created_dir = std::filesystem::path(dir.path()) / std::filesystem::path(u8"Регистратура");
  std::filesystem::create_directory(created_dir);
  ASSERT_TRUE(DirectoryExists(folder));
  {
    auto file = CreateNewFile(path);
    file->WriteAt(0, Bytes("abc"));
  }
  EXPECT_THROW(CreateNewFile(path), Error);
  EXPECT_GT(FileAge(path), 0);
  // The name as stored, whatever case was asked for.
  EXPECT_EQ(FindFileNoCase(folder, "M1005.DBF"), folder + "\\m1005.dbf");
  WriteWholeFile(folder + "\\serv.bat", "x\r\n");
  EXPECT_EQ(testing::ReadFileBytes(created_dir / "serv.bat"), "x\r\n");
  EXPECT_EQ(testing::ReadFileBytes(created_dir / "m1005.dbf"), "abc");
}

TEST(SharedTableFile, OpeningAMissingFileNamesIt) {
  testing::TempDir dir;
  try {
    OpenSharedFile(dir.File("absent.dbf"), true);
    FAIL() << "opened";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("absent.dbf"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vel::platform
