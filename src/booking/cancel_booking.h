// Cancelling bookings: the commands "delrec" (a patient booked by id) and "delrec2" (a patient
// booked by surname and policy).
//
// One UPDATE frees the slot named by the request's code, day (yyyymmdd) and time (as stored)
// only while it holds the request's patient id or policy number: `fiol` and
// (by policy) `polis` emptied, `kl`, `ntal` and `tel` 0, `phone` "OVRA-DEL". A slot held by
// someone else is left as it is, and the answer is still "ok": the statement ran.
//
// Answers: "" an input check failed before the database was opened, "ok" the statement ran,
// "0" it failed. Log lines go to "delete" ("#2" before those of delrec2). Whenever the database
// was reached the schedule counts as changed; the connection is closed on every path.
#pragma once

#include <string>

#include "booking/slot_request.h"
#include "database/clinic_database.h"
#include "patients/patient_directory.h"

namespace vel {

ScheduleOutcome CancelBooking(ClinicDatabase& db, const PatientDirectory& directory,
                              const SlotRequest& request);

// The surname must not be empty and is otherwise unused; the policy number is taken as
// received. A policy number of blanks only frees nothing, since it names no policy.
ScheduleOutcome CancelBookingByPolicy(ClinicDatabase& db, const SlotRequest& request);

}  // namespace vel
