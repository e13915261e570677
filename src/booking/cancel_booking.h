// Cancelling bookings: the commands "delrec" (a patient booked by id) and "delrec2" (a patient
// booked by surname and policy).
//
// One UPDATE frees the slot named by fields 5 (code), 6 (day, yyyymmdd) and 7 (time as stored)
// only while it holds that patient id (field 8) or that policy number (field 4): `fiol` and
// (by policy) `polis` emptied, `kl`, `ntal` and `tel` 0, `phone` "OVRA-DEL". A slot held by
// someone else is left as it is, and the answer is still "ok": the statement ran.
//
// Answers: "" an input check failed before the database was opened, "ok" the statement ran,
// "0" it failed. Log lines go to "delete" ("#2" before those of delrec2). Whenever the database
// was reached the next cycle sends fresh slot lists; the connection is closed on every path.
#pragma once

#include <string>

#include "database/clinic_database.h"
#include "exchange/cycle_state.h"
#include "exchange/reply_fields.h"
#include "publish/patient_directory.h"

namespace vel {

std::string CancelBooking(ClinicDatabase& db, const PatientDirectory& directory, CycleState& cycle,
                          ReplyFields& fields);

// Field 3 (surname) must not be empty and is otherwise unused; field 4 is the policy number as
// received. A policy number of blanks only frees nothing, since it names no policy.
std::string CancelBookingByPolicy(ClinicDatabase& db, CycleState& cycle, ReplyFields& fields);

}  // namespace vel
