#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/error.h"
#include "support/temp_dir.h"

namespace vel::platform {
namespace {

// Unpacks an MS-DOS date-time into its fields.
struct DosParts {
  int year, month, day, hour, minute, second;
};
DosParts Unpack(std::int32_t age) {
  const auto value = static_cast<std::uint32_t>(age);
  const std::uint32_t date = value >> 16;
  const std::uint32_t time = value & 0xFFFF;
  return DosParts{static_cast<int>((date >> 9) + 1980), static_cast<int>((date >> 5) & 15),
                  static_cast<int>(date & 31),          static_cast<int>(time >> 11),
                  static_cast<int>((time >> 5) & 63),   static_cast<int>((time & 31) * 2)};
}

TEST(FileAge, MissingFilesAndFoldersAreMinusOne) {
  testing::TempDir dir;
  EXPECT_EQ(FileAge(dir.File("absent.dbf")), -1);
  EXPECT_EQ(FileAge(dir.str()), -1);
  std::filesystem::create_directory(dir.path() / "sub.dbf");
  EXPECT_EQ(FileAge(dir.File("sub.dbf")), -1);
}

TEST(FileAge, PacksTheLocalWriteTimeAndGrowsWithIt) {
  testing::TempDir dir;
  const auto file = dir.path() / "m2401.dbf";
  testing::WriteFileBytes(file, "x");
  const auto older = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(file, older);
  const std::int32_t old_age = FileAge(file.string());
  testing::WriteFileBytes(file, "y");
  const std::int32_t new_age = FileAge(file.string());
  EXPECT_GT(old_age, 0);
  EXPECT_GT(new_age, old_age);
  const DosParts parts = Unpack(new_age);
  EXPECT_GE(parts.year, 2024);
  EXPECT_GE(parts.month, 1);
  EXPECT_LE(parts.month, 12);
  EXPECT_EQ(parts.second % 2, 0);
}

TEST(FileAge, NameMatchesWithoutRegardToCase) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.path() / "M2401.DBF", "x");
  EXPECT_GT(FileAge(dir.File("m2401.dbf")), 0);
  EXPECT_EQ(FindFileNoCase(dir.str(), "m2401.dbf"), dir.File("M2401.DBF"));
  EXPECT_EQ(FindFileNoCase(dir.str(), "m2402.dbf"), std::nullopt);
}

TEST(SharedFile, PositionedReadsAndWritesKeepTheRest) {
  testing::TempDir dir;
  const std::string path = dir.File("t.bin");
  testing::WriteFileBytes(path, "0123456789");
  auto file = OpenSharedFile(path, true);
  const std::string patch = "ab";
  file->WriteAt(4, std::as_bytes(std::span(patch.data(), patch.size())));
  std::string buffer(20, '\0');
  const auto n = file->ReadAt(0, std::as_writable_bytes(std::span(buffer.data(), buffer.size())));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(buffer.substr(0, n), "0123ab6789");
  EXPECT_EQ(file->Size(), 10u);
  EXPECT_THROW(OpenSharedFile(dir.File("none"), false), Error);
  EXPECT_THROW(CreateNewFile(path), Error);
}

// Byte-range locks between two opens of one file: in one process they exclude each other as
// they would between processes (open-file-description locks), whatever the file's length.
struct LockCase {
  const char* what;
  LockMode first;
  std::uint64_t first_offset, first_length;
  LockMode second;
  std::uint64_t second_offset, second_length;
  bool second_granted;
};

class SharedFileLocks : public ::testing::TestWithParam<LockCase> {};

TEST_P(SharedFileLocks, ConflictOnlyWhereRangesOverlapAndAModeIsExclusive) {
  const LockCase& c = GetParam();
  testing::TempDir dir;
  testing::WriteFileBytes(dir.path() / "t.dbf", "tiny");
  auto one = OpenSharedFile(dir.File("t.dbf"), true);
  auto two = OpenSharedFile(dir.File("t.dbf"), true);
  ASSERT_TRUE(one->TryLock(c.first_offset, c.first_length, c.first));
  EXPECT_EQ(two->TryLock(c.second_offset, c.second_length, c.second), c.second_granted);
  // Released, the range is free for anyone.
  one->Unlock(c.first_offset, c.first_length);
  EXPECT_TRUE(two->TryLock(c.second_offset, c.second_length, LockMode::kExclusive));
}

constexpr std::uint64_t kTop = 0x7FFFFFFE;
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedFileLocks,
    ::testing::Values(LockCase{"SameByteExclusive", LockMode::kExclusive, kTop - 1, 1,
                               LockMode::kExclusive, kTop - 1, 1, false},
                      LockCase{"SharedThenExclusive", LockMode::kShared, kTop, 1,
                               LockMode::kExclusive, kTop, 1, false},
                      LockCase{"ExclusiveThenShared", LockMode::kExclusive, kTop, 1,
                               LockMode::kShared, kTop, 1, false},
                      LockCase{"BothShared", LockMode::kShared, kTop, 1, LockMode::kShared, kTop, 1,
                               true},
                      LockCase{"NeighbourByte", LockMode::kExclusive, kTop - 2, 1,
                               LockMode::kExclusive, kTop - 1, 1, true},
                      LockCase{"RangeCoversByte", LockMode::kExclusive, kTop - 10, 10,
                               LockMode::kExclusive, kTop - 3, 1, false},
                      LockCase{"BeyondFourGigabytes", LockMode::kExclusive, 0x1'0000'0005, 1,
                               LockMode::kExclusive, 0x1'0000'0005, 1, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(SharedFileLock, ClosingTheFileReleasesItsLocks) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.path() / "t.dbf", "tiny");
  auto holder = OpenSharedFile(dir.File("t.dbf"), true);
  auto other = OpenSharedFile(dir.File("t.dbf"), true);
  ASSERT_TRUE(holder->TryLock(kTop, 1, LockMode::kExclusive));
  // Locking again from the same open file is no conflict: it holds the range already.
  EXPECT_TRUE(holder->TryLock(kTop, 1, LockMode::kExclusive));
  EXPECT_FALSE(other->TryLock(kTop, 1, LockMode::kShared));
  holder.reset();
  EXPECT_TRUE(other->TryLock(kTop, 1, LockMode::kExclusive));
}

TEST(SharedFileLock, ExclusiveNeedsAWritableFileAndAnEmptyRangeIsRefused) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.path() / "t.dbf", "tiny");
  auto reader = OpenSharedFile(dir.File("t.dbf"), false);
  EXPECT_TRUE(reader->TryLock(kTop, 1, LockMode::kShared));
  EXPECT_THROW(reader->TryLock(kTop - 1, 1, LockMode::kExclusive), Error);
  EXPECT_THROW(reader->TryLock(kTop - 1, 0, LockMode::kShared), Error);
}

TEST(WriteWholeFile, ReplacesAndReportsTheFileOnFailure) {
  testing::TempDir dir;
  const std::string path = dir.File("serv.sh");
  WriteWholeFile(path, "long old content");
  WriteWholeFile(path, "new");
  EXPECT_EQ(testing::ReadFileBytes(path), "new");
  try {
    WriteWholeFile(dir.File("missing/serv.sh"), "x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), "EFCreateError");
    EXPECT_NE(std::string(e.what()).find("missing/serv.sh"), std::string::npos);
  }
}

}  // namespace
}  // namespace vel::platform
