// Damaged table and memo files: each fails with a clear Error naming the damage, never with a
// crash or a read outside the file (the sanitizer build checks the latter).
#include <gtest/gtest.h>

#include <functional>

#include "core/error.h"
#include "database/dbf/table.h"
#include "database/dbf/table_writer.h"
#include "support/temp_dir.h"

namespace vel::db {
namespace {

using vel::testing::ReadFileBytes;
using vel::testing::TempDir;
using vel::testing::WriteFileBytes;

// Layout of the fixture: fields a I (offset 1), s C(3) (offset 5), m M (offset 8), nine
// nullable L fields, _NullFlags of 2 bytes (23-byte records); one record whose memo is in
// block 8.
constexpr std::size_t kHeaderLength = 32 + 32 * 13 + 1 + 263;
// Size of one field descriptor. Descriptor i starts at byte 32 + i × kDescriptor, its type byte is
// at +11 and its width byte at +16.
constexpr std::size_t kDescriptor = 32;

// Raw bytes of the table file and its memo file. An empty fpt means the memo file is deleted
// before the table is reopened.
struct Files {
  std::string dbf;
  std::string fpt;
};

// Writes v little-endian at offset at; for example, 500 becomes the bytes F4 01 00 00.
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes v big-endian, the byte order used here for the memo file's block length at 512 + 4.
void PutBe32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
}

// Records begin straight after the header, and field m's pointer sits at offset 8 within the
// record.
std::size_t FirstRecord() { return kHeaderLength; }

struct DamageCase {
  const char* what;
  std::function<void(Files&)> damage;
  // on_open separates two kinds of case: damage that OpenTable must reject, and damage that only
  // appears when the memo is decoded.
  bool on_open;         // fails when the table opens, else when the memo is decoded
  const char* message;  // a part of the error's text
};

// Lets gtest print a parameter by its case name instead of dumping its bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.what; }

class DamagedTableTest : public ::testing::TestWithParam<DamageCase> {};

// The writer lives in its own block so it is destroyed before both files are read back.
Files MakeFixture(const TempDir& dir) {
  std::vector<FieldSpec> fields = {
      {"a", FieldType::kInteger}, {"s", FieldType::kCharacter, 3}, {"m", FieldType::kMemo}};
  for (int i = 0; i < 9; ++i) {
    fields.push_back({"l" + std::to_string(i), FieldType::kLogical, 0, 0, true});
  }
  {
    TableWriter writer(dir.File("t.dbf"), TableFormat::kVisualFoxPro, fields);
    writer.Append(std::vector<Value>{Value::Integer(1), Value::Character("abc"),
                                     Value::Character("memo text")});
  }
  return {ReadFileBytes(dir.File("t.dbf")), ReadFileBytes(dir.File("t.fpt"))};
}

TEST_P(DamagedTableTest, FailsWithAClearError) {
  const DamageCase& c = GetParam();
  TempDir dir;
  Files files = MakeFixture(dir);
  // The fixture is the header, one 23-byte record and one byte after it; any change to its layout
  // breaks every offset used in kCases.
  ASSERT_EQ(files.dbf.size(), kHeaderLength + 23 + 1);
  c.damage(files);
  WriteFileBytes(dir.File("t.dbf"), files.dbf);
  // MemoFileMissing clears fpt, which this branch turns into a deleted file rather than an empty
  // one.
  if (files.fpt.empty()) {
    std::filesystem::remove(dir.File("t.fpt"));
  } else {
    WriteFileBytes(dir.File("t.fpt"), files.fpt);
  }
  try {
    auto table = OpenTable(dir.str(), "t", false);
    // A case that should fail on open must not get this far.
    ASSERT_FALSE(c.on_open) << "opened";
    std::vector<std::byte> record;
    table->ReadRecords(0, 1, record);
    // Decoding field 2 (the memo m) follows the record's block pointer into the fpt, which is
    // where the memo cases fail.
    table->Decode(record, 2);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
}

// Header bytes 8–9 hold the header length and bytes 10–11 the record length, both little-endian.
// FieldTooWide gives s (offset 5) a width of 0xF0 = 240, far past the 23-byte record. NoFields
// puts the 0x0D terminator where the first descriptor should be.
const DamageCase kCases[] = {
    {"ShortHeader", [](Files& f) { f.dbf.resize(20); }, true,
     "is damaged: the file is shorter than a table header"},
    {"EmptyFile", [](Files& f) { f.dbf.clear(); }, true, "shorter than a table header"},
    {"UnknownFormat", [](Files& f) { f.dbf[0] = '\x8B'; }, true, "is not a table"},
    {"HeaderLengthTooSmall", [](Files& f) { f.dbf[8] = 20, f.dbf[9] = 0; }, true,
     "header length 20 is too small"},
    {"HeaderLengthBeyondFile", [](Files& f) { f.dbf[8] = '\xFF', f.dbf[9] = '\x7F'; }, true,
     "shorter than its header"},
    {"RecordsCutShort", [](Files& f) { f.dbf.resize(kHeaderLength + 10); }, true,
     "is damaged: the file is shorter than its header's record count (1)"},
    {"RecordsGone", [](Files& f) { f.dbf.resize(kHeaderLength); }, true,
     "shorter than its header's record count (1)"},
    {"RecordLengthTooSmall", [](Files& f) { f.dbf[10] = 1, f.dbf[11] = 0; }, true,
     "record length 1 is too small"},
    {"FieldPastTheRecord", [](Files& f) { f.dbf[10] = 11, f.dbf[11] = 0; }, true,
     "field 'm' lies past the end of the record"},
    {"FieldTooWide", [](Files& f) { f.dbf[32 + kDescriptor + 16] = '\xF0'; }, true,
     "lies past the end"},
    {"UnknownFieldType", [](Files& f) { f.dbf[32 + 11] = 'X'; }, true,
     "field 'a' has the unknown type X"},
    {"UnprintableFieldType", [](Files& f) { f.dbf[32 + 11] = '\x01'; }, true, "unknown type 0x01"},
    {"WrongFixedWidth", [](Files& f) { f.dbf[32 + 16] = 3; }, true,
     "field 'a' has the invalid width 3"},
    {"NoFields", [](Files& f) { f.dbf[32] = '\x0D'; }, true, "it has no fields"},
    {"NullFlagsTooShort",
     [](Files& f) {
       f.dbf[32 + 12 * kDescriptor + 16] = 1;  // _NullFlags holds 8 bits, the fields need 9
     },
     true, "_NullFlags is too short"},
    {"MemoPointerPastTheFile", [](Files& f) { Put32(f.dbf, FirstRecord() + 8, 500); }, false,
     "block 500 lies past the end of the file"},
    {"MemoPointerInsideTheHeader", [](Files& f) { Put32(f.dbf, FirstRecord() + 8, 3); }, false,
     "block 3 lies inside the header"},
    {"MemoLengthPastTheFile", [](Files& f) { PutBe32(f.fpt, 512 + 4, 0x7FFFFFF0); }, false,
     "runs past the end of the file"},
    {"MemoBlockCutShort", [](Files& f) { f.fpt.resize(512 + 5); }, false,
     "lies past the end of the file"},
    {"MemoHeaderCutShort", [](Files& f) { f.fpt.resize(6); }, false, "the header is cut short"},
    {"MemoFileMissing", [](Files& f) { f.fpt.clear(); }, false,
     "Memo file 't.fpt' is missing or is invalid."},
};

// Each instantiated test is named after its case's what string.
INSTANTIATE_TEST_SUITE_P(Damage, DamagedTableTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace vel::db
