// BookSlot: the command "zapis", a registered patient books one slot of the schedule.
//
// The request names the slot (code, day, time), the value for `tel` (empty: 2) and the patient
// id. The patient must be in the directory and hold no
// upcoming booking in the slot's block of codes (the thousand its code lies in); the slot must
// exist and be free. The booking is written only while the slot is still free, then read back.
//
// Answers: "" the patient is unknown (the database is not touched), "5" an upcoming booking in
// the block or the slot did not end up with this patient, "2" no such slot, "3" the slot is
// held, "ok" booked and read back, "0" the attempt failed after the database was opened.
// An attempt that ran through its confirmation changes the schedule and is counted in
// "record_cnt" and "record_time" of `status`. The connection is closed on every
// path.
#pragma once

#include <string>

#include "booking/slot_request.h"
#include "database/clinic_database.h"
#include "patients/pac_rec.h"
#include "patients/patient_directory.h"
#include "status/status_log.h"

namespace vel {

ScheduleOutcome BookSlot(ClinicDatabase& db, StatusLog& status, const PatientDirectory& directory,
                         const SlotRequest& request);

// The name a booking writes into the slot: the surname with its first letter in upper case and
// the rest in lower case, a blank, and the initials each followed by ".": "Abcd E.F.".
std::string DisplayName(const pac_rec& patient);

}  // namespace vel
