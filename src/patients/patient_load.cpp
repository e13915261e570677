#include "patients/patient_load.h"

#include "core/cp1251.h"
#include "core/error.h"
#include "core/regional.h"
#include "core/text.h"

namespace vel {

namespace {

// The initial: the column's first character before any trimming, upper-cased.
std::string Initial(const std::string& text) {
  if (text.empty()) return {};
  return std::string(1, cp1251::ToUpper(text.front()));
}

std::string CurrentFiol(db::Query& sql) {
  try {
    return sql.FieldTextByName("fiol");
  } catch (const std::exception&) {
    // No current record (the query never opened, or the column itself is unreadable).
    return {};
  }
}

// Reads the current record into `entry`, field by field in the table's reading order. A
// field not reached keeps its empty value, so that a failed record never carries another
// patient's data.
void ReadPatient(db::Query& sql, pac_rec& entry) {
  entry.fiol = cp1251::Lower(Trim(sql.FieldTextByName("fiol")));
  entry.im = Initial(sql.FieldTextByName("im"));
  entry.ot = Initial(sql.FieldTextByName("ot"));
  entry.uch = std::string(Trim(sql.FieldTextByName("uch")));
  entry.npol = std::string(Trim(sql.FieldTextByName("npol")));
  const std::int64_t kl = sql.FieldIntByName("kl");
  if (kl < INT32_MIN || kl > INT32_MAX) throw Error("kl is out of range");
  entry.kl = static_cast<std::int32_t>(kl);
  entry.lpu1 = static_cast<std::uint16_t>(sql.FieldIntByName("lpu1") & 0xFFFF);
  entry.probc = static_cast<std::uint8_t>(sql.FieldIntByName("probc") & 0xFF);
  entry.data_r = sql.FieldTextByName("data_r");
}

}  // namespace

DateTime LoadPatientDirectory(ClinicDatabase& db, StatusLog& status, PatientDirectory& directory) {
  db.log.WriteLog("system", "Load user...");
  directory.Clear();
  std::int64_t n = 1;
  try {
    ConnectionCloser closer(db.ado);
    db.ado.Open();
    db.sql.Close();
    db.sql.SetText(kPatientSelect);
    db.sql.Open();
    db.sql.First();
    while (!db.sql.Eof()) {
      pac_rec entry;
      try {
        ReadPatient(db.sql, entry);
      } catch (const std::exception&) {
        db.log.WriteLog("system", "Load user problem: " + ToDecimal(n) + " " + CurrentFiol(db.sql));
      }
      directory.Append(entry);
      db.sql.Next();
      ++n;
    }
    directory.Publish();
    status.Write("user_cnt", ToDecimal(directory.PatientCount()));
    status.Write("reload_user", TimestampText(db.clock.Now()));
  } catch (const std::exception&) {
    directory.Clear();
    db.log.WriteLog("system", "Load user error " + ToDecimal(n) + " " + CurrentFiol(db.sql));
  }
  db.log.WriteLog("system", "Load user count:" + ToDecimal(directory.PatientCount()));
  return db.clock.Now();
}

}  // namespace vel
