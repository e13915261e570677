// Loading the patient directory from m1005.
#pragma once

#include "core/datetime.h"
#include "database/clinic_database.h"
#include "patients/patient_directory.h"
#include "status/status_log.h"

namespace vel {

// The statement that reads the patients; every patient with a policy number.
inline constexpr const char* kPatientSelect =
    "select kl,fiol,im,ot,npol,uch,lpu1,probc,data_r from m1005 where npol<>''";

// Reloads `directory` from m1005, writes "user_cnt" and "reload_user" to `status` and returns
// the moment the load ended, from which the directory's age counts. A record that cannot be
// read is logged and still counted; a load that fails as a whole leaves the directory empty.
// Never fails itself (unless its own log lines cannot be written).
DateTime LoadPatientDirectory(ClinicDatabase& db, StatusLog& status, PatientDirectory& directory);

}  // namespace vel
