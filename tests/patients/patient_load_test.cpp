#include "patients/patient_load.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/cp1251_literal.h"
#include "database/table_fixture.h"
#include "support/clinic_fixture.h"
#include "support/clinic_tables.h"

namespace vel {
namespace {

using namespace db::testing;
using db::FieldType;

class PatientLoadTest : public ::testing::Test {
 protected:
  void Load() { loaded_at = LoadPatientDirectory(c.db, c.status, directory); }
  testing::ClinicFixture c;
  PatientDirectory directory;
  DateTime loaded_at = DateTime::Zero();
};

TEST_F(PatientLoadTest, EntriesAreConvertedAsTheLoginExpectsThem) {
  testing::M1005Row a;
  a.kl = 123;
  a.fiol = "  ИВАНОВ Ёлкин "_cp1251;
  a.im = "пётр"_cp1251;
  a.ot = " "_cp1251;
  a.npol = " 77 01 ";
  a.uch = " 5 ";
  a.lpu1 = 70000;
  a.probc = 300;
  a.data_r = Date::FromCivil({1980, 2, 1});
  testing::M1005Row no_policy = a;
  no_policy.kl = 124;
  no_policy.npol = "";
  testing::CreateM1005(c.dir.str(), {a, no_policy});
  c.clock.Advance(std::chrono::minutes(1));
  Load();
  ASSERT_EQ(directory.PatientCount(), 1);
  pac_rec expected;
  expected.kl = 123;
  expected.fiol = "иванов ёлкин"_cp1251s;
  expected.im = "П"_cp1251s;
  expected.ot = " ";
  expected.npol = "77 01";
  expected.uch = "5";
  expected.lpu1 = 4464;
  expected.probc = 44;
  expected.data_r = "01.02.1980";
  EXPECT_EQ(directory.Entry(1), expected);
  EXPECT_EQ(c.key.Get("user_cnt"), "1");
  EXPECT_EQ(c.key.Get("reload_user"), "08.12.2026 10:31:00");
  EXPECT_EQ(c.key.Get("log_system"), "10:31:00 Load user...\r\n10:31:00 Load user count:1\r\n");
  EXPECT_EQ(loaded_at, c.clock.Now());
  EXPECT_FALSE(c.ado.connected());
  EXPECT_EQ(c.key.Get("log_sql"), "") << "the load runs its select without RunSql";
}

TEST_F(PatientLoadTest, ARecordThatCannotBeReadIsLoggedKeptPartlyAndCounted) {
  WriteTable(c.dir.str(), "m1005",
             {{"kl", FieldType::kCharacter, 5},
              {"fiol", FieldType::kCharacter, 10},
              {"im", FieldType::kCharacter, 5, 0, true},
              {"ot", FieldType::kCharacter, 5},
              {"npol", FieldType::kCharacter, 5},
              {"uch", FieldType::kCharacter, 3},
              {"lpu1", FieldType::kInteger},
              {"probc", FieldType::kInteger},
              {"data_r", FieldType::kDate}},
             {{C("1"), C("a"), C("b"), C("c"), C("p1"), C("u"), I(1), I(2), Null()},
              {C("x9"), C("Bad"), Null(), C("d"), C("p2"), C("u2"), I(1), I(2), Null()},
              {C("3"), C("c"), C("e"), C("f"), C("p3"), C("u"), I(1), I(2), Null()}});
  Load();
  ASSERT_EQ(directory.PatientCount(), 3);
  const pac_rec bad = directory.Entry(2);
  EXPECT_EQ(bad.fiol, "bad");
  EXPECT_EQ(bad.im, "") << "a null column has no initial";
  EXPECT_EQ(bad.npol, "p2");
  EXPECT_EQ(bad.kl, 0) << "never another patient's id";
  EXPECT_EQ(directory.Entry(3).kl, 3);
  EXPECT_NE(c.key.Get("log_system").find("Load user problem: 2 Bad       \r\n"), std::string::npos)
      << c.key.Get("log_system");
  EXPECT_NE(c.key.Get("log_system").find("Load user count:3\r\n"), std::string::npos);
}

TEST_F(PatientLoadTest, AFailedLoadLeavesTheDirectoryEmpty) {
  testing::CreateM1005(c.dir.str(), testing::GenerateM1005(5));
  Load();
  ASSERT_EQ(directory.PatientCount(), 5);
  c.key.WriteString("user_cnt", "5");
  std::filesystem::remove(c.dir.path() / "m1005.dbf");
  c.key.WriteString("log_system", "");
  Load();
  EXPECT_EQ(directory.PatientCount(), 0);
  EXPECT_EQ(c.key.Get("user_cnt"), "5") << "status values are not written";
  EXPECT_EQ(c.key.Get("log_system"),
            "10:30:00 Load user...\r\n10:30:00 Load user error 1 \r\n"
            "10:30:00 Load user count:0\r\n");
  EXPECT_EQ(loaded_at, c.clock.Now()) << "a failed load restarts the interval too";
}

}  // namespace
}  // namespace vel
