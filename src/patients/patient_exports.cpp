#include "patients/patient_exports.h"

#include "database/quote.h"
#include "publish/export_table.h"

namespace vel {

// The surname and policy go in as literals, so no value can change the statement.

std::string ExportPatientsBySurname(ClinicDatabase& db, std::string_view surname) {
  return ExportTable(db, "useradm", "select * from m1005 WHERE fiol=" + db::QuoteLiteral(surname));
}

std::string ExportPatientsByPolicy(ClinicDatabase& db, std::string_view policy) {
  return ExportTable(db, "polisadm", "select * from m1005 WHERE npol=" + db::QuoteLiteral(policy));
}

}  // namespace vel
