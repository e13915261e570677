// BookSlot: the command "zapis", a registered patient books one slot of the schedule.
//
// Fields: 5 the slot's schedule code, 6 its day (yyyymmdd), 7 its time as stored, 8 the value
// for `tel` (empty: 2), 9 the patient id. The patient must be in the directory and hold no
// upcoming booking in the slot's block of codes (the thousand its code lies in); the slot must
// exist and be free. The booking is written only while the slot is still free, then read back.
//
// Answers: "" the patient is unknown (the database is not touched), "5" an upcoming booking in
// the block or the slot did not end up with this patient, "2" no such slot, "3" the slot is
// held, "ok" booked and read back, "0" the attempt failed after the database was opened.
// The connection is closed on every path.
#pragma once

#include <string>

#include "database/clinic_database.h"
#include "exchange/cycle_state.h"
#include "exchange/reply_fields.h"
#include "publish/pac_rec.h"
#include "publish/patient_directory.h"

namespace vel {

std::string BookSlot(ClinicDatabase& db, const PatientDirectory& directory, CycleState& cycle,
                     ReplyFields& fields);

// The name a booking writes into the slot: the surname with its first letter in upper case and
// the rest in lower case, a blank, and the initials each followed by ".": "Abcd E.F.".
std::string DisplayName(const pac_rec& patient);

}  // namespace vel
