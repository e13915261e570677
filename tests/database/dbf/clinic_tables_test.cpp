// The clinic fixtures: the tables have the clinic's schemas and hold what the builders were
// given, and the generators repeat themselves for the same seed.
#include "support/clinic_tables.h"

#include <gtest/gtest.h>

#include "core/cp1251_literal.h"
#include "database/dbf/table.h"
#include "database/dbf/value_text.h"
#include "support/temp_dir.h"

namespace vel::testing {
namespace {

using db::testing::Show;

// Builds one "name type-letter length," entry per field, so a date field named dat of length 8
// gives "dat D8,". A table's whole layout can then be checked with one string comparison.
std::string Schema(db::Table& table) {
  std::string s;
  for (const auto& f : table.fields()) {
    s += f.name + " " + static_cast<char>(f.type) + std::to_string(f.length) + ",";
  }
  return s;
}

// The third argument of CreateSampleClinic sets the m1005 record count (50) and the fourth sets
// the m2401 count (300), as the record_count checks below confirm.
TEST(ClinicTablesTest, SampleClinicHasEveryTableWithItsSchema) {
  TempDir dir;
  const Date today = Date::FromCivil({2026, 12, 8});
  CreateSampleClinic(dir.str(), today, 50, 300);
  auto m2401 = db::OpenTable(dir.str(), "m2401", false);
  EXPECT_EQ(m2401->format(), db::TableFormat::kVisualFoxPro);
  EXPECT_EQ(Schema(*m2401),
            "dat D8,tim C5,kw I4,kl I4,fiol C40,polis C20,ist_zap C10,phone C15,fam_reg C20,"
            "filtr C10,dt_zap T8,data_naz T8,tel I4,ntal I4,");
  EXPECT_EQ(m2401->record_count(), 300u);
  auto m1005 = db::OpenTable(dir.str(), "m1005", false);
  EXPECT_EQ(Schema(*m1005),
            "kl I4,fiol C25,im C20,ot C20,npol C20,uch C5,lpu1 I4,probc I4,data_r D8,");
  EXPECT_EQ(m1005->record_count(), 50u);
  // Each of these tables must hold at least two records, and the table's name is streamed into the
  // failure message so the empty one can be identified.
  for (const char* name :
       {"ci003", "c2402", "c2403", "c2404", "c2406", "c2409", "ci007", "ci004"}) {
    auto table = db::OpenTable(dir.str(), name, false);
    EXPECT_GE(table->record_count(), 2u) << name;
  }
  auto ci003 = db::OpenTable(dir.str(), "ci003", false);
  EXPECT_TRUE(ci003->FindField("nb").has_value());
  // Only the first field of ci003 is checked for its type; for nb, only its presence is checked.
  EXPECT_EQ(ci003->fields()[0].type, db::FieldType::kNumeric);
}

TEST(ClinicTablesTest, BuildersWriteTheGivenRows) {
  TempDir dir;
  M2401Row slot;
  slot.dat = Date::FromCivil({2026, 12, 9});
  slot.tim = "08:30";
  slot.kw = 1001;
  slot.kl = 17;
  slot.fiol = std::string("Иванов И."_cp1251);
  slot.ist_zap = "12";
  slot.phone = "OVRA";
  slot.fam_reg = "OVRA-17";
  slot.dt_zap = DateTime::FromParts({2026, 12, 8}, {10, 11, 12});
  slot.tel = 2;
  M2401Row free_slot;
  free_slot.tim = "09:00";
  // This slot sets nothing but tim and the deleted mark, so its dat is left unset and reads back
  // as null.
  free_slot.deleted = true;
  CreateM2401(dir.str(), {slot, free_slot});
  auto table = db::OpenTable(dir.str(), "m2401", false);
  ASSERT_EQ(table->record_count(), 2u);
  std::vector<std::byte> records;
  table->ReadRecords(0, 2, records);
  // ReadRecords returns both records back to back; the first record_length bytes are record 0 and
  // the rest is record 1.
  const auto first = std::span(records).first(table->record_length());
  const auto second = std::span(records).subspan(table->record_length());
  EXPECT_EQ(Show(table->Decode(first, 0)), "D:2026-12-09");
  EXPECT_EQ(table->CharacterView(first, 1), "08:30");
  EXPECT_EQ(Show(table->Decode(first, 3)), "I:17");
  // The fiol field is C40. The name is 9 single-byte cp1251 characters, so 31 padding spaces fill
  // it out: 9 + 31 = 40.
  EXPECT_EQ(table->CharacterView(first, 4), std::string("Иванов И."_cp1251) + std::string(31, ' '));
  EXPECT_EQ(Show(table->Decode(first, 10)), "T:2026-12-08 10:11:12.000");
  // Field 11 is data_naz, which the slot never set, so it decodes as null rather than as a zero
  // timestamp.
  EXPECT_EQ(Show(table->Decode(first, 11)), "null");
  EXPECT_FALSE(table->IsDeleted(first));
  EXPECT_TRUE(table->IsDeleted(second));
  EXPECT_EQ(Show(table->Decode(second, 0)), "null");

  M1005Row patient;
  patient.kl = 42;
  patient.fiol = std::string("Петров"_cp1251);
  patient.npol = "1234567890123456";
  patient.data_r = Date::FromCivil({1980, 1, 31});
  CreateM1005(dir.str(), {patient});
  auto m1005 = db::OpenTable(dir.str(), "m1005", false);
  m1005->ReadRecords(0, 1, records);
  EXPECT_EQ(Show(m1005->Decode(records, 0)), "I:42");
  // Field 4 is npol, a C20 field. The 16 digits are followed by 4 trailing spaces.
  EXPECT_EQ(m1005->CharacterView(records, 4), "1234567890123456    ");
  EXPECT_EQ(Show(m1005->Decode(records, 8)), "D:1980-01-31");
}

TEST(ClinicTablesTest, GeneratorsAreDeterministicAndPlausible) {
  const Date day = Date::FromCivil({2026, 12, 1});
  const auto a = GenerateM2401(700, day);
  const auto b = GenerateM2401(700, day);
  int booked = 0;
  int offered = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(ToValues(a[i]).size(), M2401Fields().size());
    // Field 4 of M2401 is fiol. It is compared through ToValues and Show, so two runs must agree
    // on the encoded value, not only on the struct.
    EXPECT_EQ(Show(ToValues(a[i])[4]), Show(ToValues(b[i])[4]));
    EXPECT_EQ(a[i].kl, b[i].kl);
    // A slot counts as booked exactly when it has a patient, and only then does it carry a name.
    EXPECT_EQ(a[i].kl > 0, !a[i].fiol.empty());
    booked += a[i].kl > 0;
    // A slot counts as offered when its ist_zap text contains the digit 2.
    offered += a[i].ist_zap.find('2') != std::string::npos;
  }
  EXPECT_GT(booked, 150);
  EXPECT_LT(booked, 320);
  EXPECT_GT(offered, 350);
  // 40 schedules of 16 slots a day: row 640 is the first slot of the next day.
  EXPECT_EQ(a[0].tim, "08:00");
  // Slots step by 15 minutes from 08:00, so slot 15 (the 16th) is 08:00 + 15 × 15 min = 11:45.
  EXPECT_EQ(a[15].tim, "11:45");
  EXPECT_EQ(a[640].dat->days, day.days + 1);
  const auto patients = GenerateM1005(3);
  // Patients are numbered from 1, so the third patient has kl 3.
  EXPECT_EQ(patients[2].kl, 3);
  // The first patient's name does not depend on how many patients are generated.
  EXPECT_EQ(patients[0].fiol, GenerateM1005(1)[0].fiol);
}

}  // namespace
}  // namespace vel::testing
