#include "patients/patient_directory.h"

#include <gtest/gtest.h>

#include <random>

#include "core/cp1251_literal.h"
#include "core/error.h"
#include "patients/patient_login.h"
#include "status/status_log.h"
#include "support/fake_clock.h"
#include "support/memory_status_key.h"

namespace vel {
namespace {

pac_rec Patient(std::int32_t kl, std::string_view fiol, std::string_view npol) {
  pac_rec p;
  p.kl = kl;
  p.fiol = fiol;
  p.npol = npol;
  p.im = "И"_cp1251s;
  p.ot = "П"_cp1251s;
  p.uch = "12";
  p.lpu1 = 4464;
  p.probc = 44;
  p.data_r = "01.02.1980";
  return p;
}

PatientDirectory Load(const std::vector<pac_rec>& entries) {
  PatientDirectory directory;
  for (const auto& e : entries) directory.Append(e);
  directory.Publish();
  return directory;
}

TEST(PatientDirectory, EntriesComeBackExactlyInOrder) {
  pac_rec odd = Patient(-5, "", "");
  odd.im = "";
  odd.ot = " ";
  odd.data_r = "";
  odd.uch = std::string(300, 'u');
  const std::vector<pac_rec> entries = {Patient(1, "иванов"_cp1251s, "111"), odd,
                                        Patient(7, "петров"_cp1251s, "222")};
  const PatientDirectory directory = Load(entries);
  ASSERT_EQ(directory.PatientCount(), 3);
  for (std::int32_t n = 1; n <= 3; ++n) EXPECT_EQ(directory.Entry(n), entries[n - 1]);
  EXPECT_THROW(directory.Entry(0), Error);
  EXPECT_THROW(directory.Entry(4), Error);
}

TEST(PatientDirectory, NothingIsVisibleBeforePublishAndAfterClear) {
  PatientDirectory directory;
  directory.Append(Patient(1, "a", "1"));
  EXPECT_EQ(directory.PatientCount(), 0);
  EXPECT_TRUE(directory.FindLogin("a", "1").empty());
  EXPECT_FALSE(directory.FirstByKl(1).has_value());
  directory.Publish();
  EXPECT_EQ(directory.PatientCount(), 1);
  directory.Clear();
  EXPECT_EQ(directory.PatientCount(), 0);
  EXPECT_FALSE(directory.FirstByKl(1).has_value());
}

TEST(PatientDirectory, FirstByKlTakesTheFirstOfEqualIds) {
  const PatientDirectory directory =
      Load({Patient(3, "a", "1"), Patient(9, "first", "2"), Patient(9, "second", "3")});
  ASSERT_TRUE(directory.FirstByKl(9).has_value());
  EXPECT_EQ(directory.FirstByKl(9)->fiol, "first");
  EXPECT_FALSE(directory.FirstByKl(4).has_value());
}

// The index must answer exactly what a scan of the entries answers, for every key.
TEST(PatientDirectory, IndexAgreesWithALinearScan) {
  std::mt19937 random(7);
  std::vector<pac_rec> entries;
  const std::vector<std::string> surnames = {"иванов"_cp1251s, "петров"_cp1251s, "a", "", "a "};
  const std::vector<std::string> policies = {"1", "2", "", " 1", "10"};
  for (int i = 0; i < 3000; ++i) {
    entries.push_back(
        Patient(i, surnames[random() % surnames.size()], policies[random() % policies.size()]));
  }
  const PatientDirectory directory = Load(entries);
  for (const auto& fiol : surnames) {
    for (const auto& npol : policies) {
      std::vector<std::int32_t> scanned;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].fiol == fiol && entries[i].npol == npol) {
          scanned.push_back(static_cast<std::int32_t>(i + 1));
        }
      }
      EXPECT_EQ(directory.FindLogin(fiol, npol), scanned) << fiol << "/" << npol;
    }
  }
}

class LoginTest : public ::testing::Test {
 protected:
  std::string Login(const PatientDirectory& directory, std::string_view surname,
                    std::string_view policy) {
    return LoginPatient(directory, status, clock, surname, policy);
  }
  testing::MemoryStatusKey key;
  testing::FakeClock clock;
  StatusLog status{key, clock};
};

constexpr std::string_view kHead =
    "<table name=user>\r\n<field>kl;fiol;im;ot;npol;uch;lpu1;probc;data_r</field>\r\n<data>\r\n";
constexpr std::string_view kTail = "</data>\r\n</table>\r\n";

TEST_F(LoginTest, OneMatchAnswersItsLineWithoutTrailingTab) {
  const auto directory = Load({Patient(5, "abc", "X1"), Patient(123, "иванов"_cp1251s, "77 01")});
  EXPECT_EQ(Login(directory, "иванов"_cp1251s, "77 01"),
            std::string(kHead) + "123\tиванов\tИ\tП\t77 01\t12\t4464\t44\t01.02.1980\r\n"_cp1251s +
                std::string(kTail));
  EXPECT_EQ(key.Get("log_login"), "21:05:07  [0] User иванов, 77 01 login ok\r\n"_cp1251s);
}

TEST_F(LoginTest, CaseAndBlanksNeverMatch) {
  const auto directory = Load({Patient(1, "иванов"_cp1251s, "77")});
  for (const auto& [surname, policy] :
       std::vector<std::pair<std::string, std::string>>{{"Иванов"_cp1251s, "77"},
                                                        {"иванов"_cp1251s, " 77"},
                                                        {"иванов"_cp1251s, "77 "},
                                                        {"иванов "_cp1251s, "77"}}) {
    EXPECT_EQ(Login(directory, surname, policy), std::string(kHead) + std::string(kTail));
  }
  EXPECT_NE(key.Get("log_login").find("User Иванов, 77 not found\r\n"_cp1251s), std::string::npos);
}

TEST_F(LoginTest, EmptyDirectoryAndManyMatches) {
  EXPECT_EQ(Login(PatientDirectory{}, "a", "1"), std::string(kHead) + std::string(kTail));
  EXPECT_EQ(key.Get("log_login"), "21:05:07 User a, 1 not found\r\n");
  const auto directory = Load({Patient(1, "a", "1"), Patient(2, "b", "1"), Patient(3, "a", "1")});
  const std::string answer = Login(directory, "a", "1");
  EXPECT_NE(answer.find("\r\n1\ta\t"), std::string::npos);
  EXPECT_LT(answer.find("\r\n1\ta\t"), answer.find("\r\n3\ta\t"));
  EXPECT_NE(key.Get("log_login").find("Many  user found (a, 1) + Count:2\r\n"), std::string::npos);
}

TEST_F(LoginTest, AFailureAnswersErrorUser) {
  key.RefuseWrites("log_login");
  EXPECT_EQ(Login(Load({Patient(1, "a", "1")}), "a", "1"), "error user");
}

}  // namespace
}  // namespace vel
