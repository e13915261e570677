// The administrator's look-ups of m1005 by surname and by policy.
#include "patients/patient_exports.h"

#include <gtest/gtest.h>

#include "support/clinic_fixture.h"
#include "support/clinic_tables.h"

namespace vel {
namespace {

using testing::M1005Row;

class PatientExportsTest : public ::testing::Test {
 protected:
  PatientExportsTest() {
    testing::CreateM1005(c.dir.str(), {Patient(1, "smith", "111"), Patient(2, "jones", "222"),
                                       Patient(3, "smith", "333")});
  }
  static M1005Row Patient(std::int32_t kl, std::string fiol, std::string npol) {
    M1005Row row;
    row.kl = kl;
    row.fiol = std::move(fiol);
    row.npol = std::move(npol);
    return row;
  }
  // The patient ids of the export's records, in order.
  static std::vector<std::string> Ids(const std::string& text) {
    std::vector<std::string> ids;
    const auto begin = text.find("<data>\r\n");
    const auto end = text.find("</data>\r\n");
    if (begin == std::string::npos || end == std::string::npos) return {"(no data) " + text};
    for (std::size_t pos = begin + 8; pos < end; pos = text.find("\r\n", pos) + 2) {
      ids.push_back(text.substr(pos, text.find('\t', pos) - pos));
    }
    return ids;
  }
  testing::ClinicFixture c;
};

TEST_F(PatientExportsTest, BySurnameAndByPolicyExportTheMatchingRecordsWhole) {
  const std::string by_surname = ExportPatientsBySurname(c.db, "smith");
  EXPECT_EQ(by_surname.substr(0, by_surname.find("<data>")),
            "<table name=useradm>\r\n<field>kl;fiol;im;ot;npol;uch;lpu1;probc;data_r;</field>\r\n");
  EXPECT_EQ(Ids(by_surname), (std::vector<std::string>{"1", "3"}));

  const std::string by_policy = ExportPatientsByPolicy(c.db, "222");
  EXPECT_EQ(by_policy.find("<table name=polisadm>\r\n"), 0u);
  EXPECT_EQ(Ids(by_policy), std::vector<std::string>{"2"});
  EXPECT_FALSE(c.ado.connected());
}

// A value that would change an unquoted statement finds nobody and breaks nothing.
TEST_F(PatientExportsTest, AHostileValueIsOnlyEverAValue) {
  for (const std::string value : {"x' OR 1=1 OR fiol='", "x\" OR 1=1 OR fiol=\"",
                                  "x] OR 1=1 OR fiol=[", "smith' OR '1'='1"}) {
    EXPECT_EQ(Ids(ExportPatientsBySurname(c.db, value)), std::vector<std::string>{}) << value;
    EXPECT_EQ(Ids(ExportPatientsByPolicy(c.db, value)), std::vector<std::string>{}) << value;
  }
  EXPECT_EQ(c.key.Get("log_system"), "") << "every statement stayed valid";
}

}  // namespace
}  // namespace vel
