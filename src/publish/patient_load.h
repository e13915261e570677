// Loading the patient directory from m1005.
#pragma once

#include "database/clinic_database.h"
#include "exchange/cycle_state.h"
#include "publish/patient_directory.h"

namespace vel {

// The statement that reads the patients; every patient with a policy number.
inline constexpr const char* kPatientSelect =
    "select kl,fiol,im,ot,npol,uch,lpu1,probc,data_r from m1005 where npol<>''";

// Reloads `directory` from m1005 and sets `LastPatientLoad`. A record that cannot be read is
// logged and still counted; a load that fails as a whole leaves the directory empty. Never
// fails itself (unless its own log lines cannot be written).
void LoadPatientDirectory(ClinicDatabase& db, PatientDirectory& directory, CycleState& cycle);

}  // namespace vel
