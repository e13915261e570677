// The registry as the status key: values written and read back through a second handle, the
// registry types behind the value types, and the two failures the service reports.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/cp1251_literal.h"
#include "core/error.h"
#include "platform/status_key.h"

namespace vel::platform {
namespace {

// A key of the test's own under the current user, emptied before and after each test.
class RegistryStatusKeyTest : public ::testing::Test {
 protected:
  // Clearing before each test removes values left by a run that stopped part way, so every test
  // starts with an empty key.
  void SetUp() override { Clear(); }
  // Clearing again afterwards leaves nothing behind under the current user's hive.
  void TearDown() override { Clear(); }
  void Clear() {
    auto key = OpenStatusKey(kLocation);
    // ListValues is taken in full before any removal, so removing values one by one does not
    // disturb the loop.
    for (const auto& value : key->ListValues()) key->RemoveValue(value.name);
  }
  // This is a root under the current user, not the service's default root under HKEY_LOCAL_MACHINE
  // that the RegistryLocation test checks.
  static constexpr const char* kLocation = "HKEY_CURRENT_USER\\Software\\VelServer2 tests";
};

// Builds every byte from 1 to 255 except 0x98, which is 254 characters. NUL is left out because a
// read stops at the first NUL (see the "cut" value).
std::string AllBytesButNul() {
  std::string text;
  for (int c = 1; c < 256; ++c) {
    // 0x98 is the one byte Windows-1251 leaves undefined.
    if (c != 0x98) text += static_cast<char>(c);
  }
  return text;
}

// The writer handle goes out of scope before the reader opens, so the reader only sees what
// reached the registry. The log, with its 100000-character tail, checks that long values come back
// whole.
TEST_F(RegistryStatusKeyTest, TextsRoundTripThroughASecondHandle) {
  const std::string log = std::string("12:00:01 Запись\r\n"_cp1251) + std::string(100000, 'x');
  {
    auto writer = OpenStatusKey(kLocation);
    writer->WriteString("path", std::string("C:\\Регистратура\\"_cp1251));
    writer->WriteString("log_system", log);
    writer->WriteString("bytes", AllBytesButNul());
    writer->WriteString("error", "");
  }
  auto reader = OpenStatusKey(kLocation);
  EXPECT_EQ(reader->ReadString("path"), std::string("C:\\Регистратура\\"_cp1251));
  EXPECT_EQ(reader->ReadString("log_system"), log);
  EXPECT_EQ(reader->ReadString("bytes"), AllBytesButNul());
  EXPECT_EQ(reader->ReadString("error"), "");
  // A value written as empty and a value never written both read as "". Only ReadValue tells them
  // apart, returning a value for the first and nothing for the second.
  EXPECT_TRUE(reader->ReadValue("error").has_value());
  EXPECT_EQ(reader->ReadString("missing"), "");
  EXPECT_FALSE(reader->ReadValue("missing").has_value());
  // Registry value names ignore letter case.
  EXPECT_EQ(reader->ReadString("PATH"), std::string("C:\\Регистратура\\"_cp1251));
}

TEST_F(RegistryStatusKeyTest, TypesMapToRegistryTypesAndOnlyStringsReadAsText) {
  auto key = OpenStatusKey(kLocation);
  key->WriteValue("expand", ValueType::kExpandString, "%SystemRoot%\\x");
  // This string is five bytes long, with a NUL inside it. It is stored whole, but ReadString
  // returns only "ab".
  key->WriteValue("cut", ValueType::kString, std::string("ab\0cd", 5));
  // Number data is passed and returned as decimal text.
  key->WriteValue("proxyport", ValueType::kNumber, "3128");
  key->WriteValue("blob", ValueType::kBinary, std::string("\0\1\2", 3));
  // Expanded strings read as stored, not expanded; a read stops at the first NUL.
  EXPECT_EQ(key->ReadString("expand"), "%SystemRoot%\\x");
  EXPECT_EQ(key->ReadString("cut"), "ab");
  const auto number = key->ReadValue("proxyport");
  ASSERT_TRUE(number.has_value());
  EXPECT_EQ(number->type, ValueType::kNumber);
  EXPECT_EQ(number->data, "3128");
  const auto blob = key->ReadValue("blob");
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(blob->type, ValueType::kBinary);
  EXPECT_EQ(blob->data, std::string("\0\1\2", 3));
  // ReadString refuses any value that is not a string type. The error names the value in the form
  // "Invalid data type for '<name>'".
  for (const char* name : {"proxyport", "blob"}) {
    try {
      key->ReadString(name);
      ADD_FAILURE() << name << " read as text";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid data type for '") + name + "'");
    }
  }
  // "12a" is not decimal, and 4294967296 is one past the largest 32-bit unsigned value, so
  // WriteValue throws for both.
  EXPECT_THROW(key->WriteValue("n", ValueType::kNumber, "12a"), Error);
  EXPECT_THROW(key->WriteValue("n", ValueType::kNumber, "4294967296"), Error);
  // Neither refused write left a value named "n" behind.
  EXPECT_FALSE(key->ReadValue("n").has_value());
}

// The error text embeds the whole 20000-character name, in the form "Failed to set data for
// '<name>'".
TEST_F(RegistryStatusKeyTest, ARefusedWriteNamesTheValue) {
  auto key = OpenStatusKey(kLocation);
  // The registry refuses value names longer than 16383 characters.
  const std::string name(20000, 'n');
  try {
    key->WriteString(name, "x");
    FAIL() << "the registry took the value";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to set data for '" + name + "'");
  }
}

// The batch fails on its third name. The values written before that point are undone: query_in
// gets its old data back, and fresh, which did not exist before, is removed again.
TEST_F(RegistryStatusKeyTest, ARefusedBatchPutsBackWhatItHadWritten) {
  auto key = OpenStatusKey(kLocation);
  key->WriteString("query_in", "old reply");
  const std::string refused(20000, 'n');
  EXPECT_THROW(key->WriteStrings({{"query_in", "new reply"}, {"fresh", "x"}, {refused, "y"}}),
               Error);
  EXPECT_EQ(key->ReadString("query_in"), "old reply");
  EXPECT_FALSE(key->ReadValue("fresh").has_value());
}

// ListValues sorts names without regard to case, so "A" comes before "b" even though it was
// written after it. RemoveValue matches "a" to "A", returns true once, and returns false when
// nothing is left to remove.
TEST_F(RegistryStatusKeyTest, ListsInNameOrderAndRemoves) {
  auto key = OpenStatusKey(kLocation);
  key->WriteString("b", "2");
  key->WriteString("A", "1");
  key->WriteString("c", "3");
  auto list = key->ListValues();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "A");
  EXPECT_EQ(list[1].name, "b");
  EXPECT_EQ(list[2].data, "3");
  EXPECT_TRUE(key->RemoveValue("a"));
  EXPECT_FALSE(key->RemoveValue("a"));
  EXPECT_EQ(key->ListValues().size(), 2u);
}

TEST(RegistryLocation, TheServiceKeyIsTheDefaultAndForeignRootsAreRefused) {
  EXPECT_EQ(StatusKeyLocation(), "HKEY_LOCAL_MACHINE\\Software\\VelServer2");
  // Each location is refused: a hive other than the two allowed ones, a file path, a bare hive
  // with no subkey, and an empty string. Each error must contain the location text.
  for (const char* location : {"HKEY_USERS\\x", "C:\\status.db", "HKEY_CURRENT_USER", ""}) {
    try {
      OpenStatusKey(location);
      ADD_FAILURE() << location << " opened";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(location), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vel::platform
