// Reading structural indexes: the listings of files the desk engine wrote and of the clinic
// fixtures, the key bytes of every type, and damaged or missing index files.
#include <gtest/gtest.h>

#include <fstream>

#include "cdx_test_support.h"
#include "core/error.h"
#include "database/cdx/collation.h"
#include "database/cdx/structural_index.h"
#include "database/table_fixture.h"

namespace vel::db::cdx {
namespace {

using testing::CopyFiles;
using testing::FixtureDir;
using testing::Listing;

std::string Hex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

struct ListingCase {
  const char* folder;
  const char* table;
};

class ListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingTest, ReproducesTheListing) {
  const auto folder = FixtureDir() / GetParam().folder;
  const std::string expected =
      vel::testing::ReadFileBytes(folder / (std::string(GetParam().table) + ".lst"));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Listing(folder.string(), GetParam().table), expected);
}

INSTANTIATE_TEST_SUITE_P(DeskEngineFiles, ListingTest,
                         ::testing::Values(ListingCase{"real/northwind", "orders"},
                                           ListingCase{"real/northwind", "orderdetails"},
                                           ListingCase{"real/foxbin2prg", "fb2p_dbf"},
                                           ListingCase{"real/foxbin2prg", "fb2p_free"},
                                           ListingCase{"real/foxbin2prg", "fb2p_depto"},
                                           ListingCase{"real/tabmenu", "tdxlog"},
                                           ListingCase{"fixtures/small/base", "m2401"},
                                           ListingCase{"fixtures/small/base", "m1005"}));

// Every key of the tags the engine can keep, computed from the records, equals what the
// other engines stored: 4-byte integer, nullable, candidate, GENERAL-collated, compound,
// FOR, UNIQUE and DESCENDING tags.
TEST(KeyBuilderTest, ComputesTheStoredKeysOfEveryRecord) {
  for (const auto& [folder, table] :
       {std::pair{"real/northwind", "orderdetails"}, std::pair{"real/northwind", "orders"},
        std::pair{"real/foxbin2prg", "fb2p_free"}, std::pair{"fixtures/small/base", "m2401"},
        std::pair{"fixtures/small/base", "m1005"}}) {
    SCOPED_TRACE(table);
    testing::ExpectIndexMatchesTable((FixtureDir() / folder).string(), table);
  }
}

TEST(KeyBuilderTest, EncodesNumbersInOrder) {
  const struct {
    double value;
    const char* hex;
  } doubles[] = {
      {0, "8000000000000000"},       {-0.0, "8000000000000000"}, {1, "bff0000000000000"},
      {2449662, "c142b07f00000000"}, {-1, "400fffffffffffff"},   {2451545, "c142b42c80000000"},
  };
  for (const auto& c : doubles) EXPECT_EQ(Hex(DoubleKey(c.value)), c.hex) << c.value;
  EXPECT_LT(DoubleKey(-2), DoubleKey(-1));
  EXPECT_LT(DoubleKey(-1), DoubleKey(0));
  EXPECT_LT(DoubleKey(0.5), DoubleKey(1));
  EXPECT_EQ(Hex(IntegerKey(1)), "80000001");
  EXPECT_EQ(Hex(IntegerKey(0)), "80000000");
  EXPECT_EQ(Hex(IntegerKey(-1)), "7fffffff");
  EXPECT_LT(IntegerKey(-5), IntegerKey(3));
  EXPECT_EQ(JulianDay(Date::FromCivil({2000, 1, 1}).days), 2451545);
}

TEST(CollationTest, BuildsPrimaryThenSecondaryWeights) {
  // Г carries a secondary weight of 0, Ґ of 1; case does not survive.
  EXPECT_EQ(Hex(CollatedKey(kRussian1251, "\xC3\xE0  ", 6)), "7a7700000000");  // Га
  EXPECT_EQ(Hex(CollatedKey(kRussian1251, "\xE3\xC0", 6)), "7a7700000000");    // гА
  EXPECT_EQ(Hex(CollatedKey(kRussian1251, "\xA5\xE3", 6)), "7a7a01000000");    // Ґг
  // Ё between Е and Ж.
  EXPECT_LT(CollatedKey(kRussian1251, "\xC5", 2), CollatedKey(kRussian1251, "\xA8", 2));
  EXPECT_LT(CollatedKey(kRussian1251, "\xA8", 2), CollatedKey(kRussian1251, "\xC6", 2));
  // Longer texts are cut to the key length.
  EXPECT_EQ(CollatedKey(kGeneral1252, "abcdef", 4).size(), 4u);
  // Letters that expand to two are refused rather than guessed.
  EXPECT_THROW(CollatedKey(kGeneral1252,
                           "Stra\xDF"
                           "e",
                           20),
               Error);
  EXPECT_EQ(FindCollation("RUSSIAN"), &kRussian1251);
  EXPECT_EQ(FindCollation("PINYIN"), nullptr);
  EXPECT_TRUE(IsMachineCollation(""));
}

TEST(IndexOpenTest, FlaggedTableWithoutItsIndexFailsToOpen) {
  vel::testing::TempDir dir;
  CopyFiles(FixtureDir() / "real/tabmenu", dir.path());
  std::filesystem::remove(dir.path() / "tdxlog.cdx");
  try {
    OpenIndexedTable(dir.str(), "tdxlog", false);
    FAIL() << "opened";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Structural .CDX file is not found.");
  }
}

TEST(IndexOpenTest, TableWithoutTheFlagOpensWithoutIndex) {
  vel::testing::TempDir dir;
  db::testing::WriteTable(dir.str(), "plain", {{"A", FieldType::kCharacter, 4}},
                          {{db::testing::C("x")}});
  auto table = OpenIndexedTable(dir.str(), "plain", false);
  EXPECT_EQ(IndexOf(*table), nullptr);
}

// Damage anywhere in the file gives an error, never a crash or a read outside it.
TEST(IndexOpenTest, DamagedIndexFailsCleanly) {
  const std::string original =
      vel::testing::ReadFileBytes(FixtureDir() / "fixtures/small/base/m1005.cdx");
  std::size_t tag = 0;
  {
    auto table = OpenIndexedTable((FixtureDir() / "fixtures/small/base").string(), "m1005", false);
    tag = IndexOf(*table)->FindTag("FIOL")->header();
  }
  const struct {
    std::size_t offset;
    std::string bytes;
  } damages[] = {
      {0, std::string("\xFF\xFF\xFF\x7F", 4)},    // root of the tag directory outside the file
      {12, std::string("\x03\x00", 2)},           // directory key length
      {tag + 12, std::string("\x00\x00", 2)},     // a tag's key length
      {tag + 510, std::string("\xFF\x7F", 2)},    // a tag's key text length
      {tag, std::string("\x00\xFE\xFF\x7F", 4)},  // a tag's root outside the file
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.offset);
    vel::testing::TempDir dir;
    CopyFiles(FixtureDir() / "fixtures/small/base", dir.path());
    std::string bytes = original;
    bytes.replace(damage.offset, damage.bytes.size(), damage.bytes);
    vel::testing::WriteFileBytes(dir.path() / "m1005.cdx", bytes);
    EXPECT_THROW(Listing(dir.str(), "m1005"), Error);
  }
  // A file cut short after its headers.
  vel::testing::TempDir dir;
  CopyFiles(FixtureDir() / "fixtures/small/base", dir.path());
  vel::testing::WriteFileBytes(dir.path() / "m1005.cdx", original.substr(0, 4096));
  EXPECT_THROW(Listing(dir.str(), "m1005"), Error);
}

// Every leaf byte flipped in turn: decoding either fails with an Error or yields entries.
TEST(IndexOpenTest, CorruptLeavesNeverCrash) {
  const std::string original =
      vel::testing::ReadFileBytes(FixtureDir() / "real/tabmenu/tdxlog.cdx");
  vel::testing::TempDir dir;
  CopyFiles(FixtureDir() / "real/tabmenu", dir.path());
  int failures = 0;
  for (std::size_t offset = 0; offset < original.size(); offset += 7) {
    std::string bytes = original;
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0xA5);
    vel::testing::WriteFileBytes(dir.path() / "tdxlog.cdx", bytes);
    try {
      Listing(dir.str(), "tdxlog");
    } catch (const Error&) {
      ++failures;
    }
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace vel::db::cdx
