// BookSlotByPolicy: the command "zapis2", a patient known by surname and policy number (not by
// patient id) books one slot of the schedule.
//
// The request's surname and policy number are trimmed before any use, the slot is named as for
// BookSlot, the patient id must be exactly "0"; `tel` is always written as 2. The policy must hold
// no upcoming booking under any code, the slot must exist and be free. The slot gets `kl` 0, the
// policy in `polis` and "*" + surname in `fiol`, only while it is still free, and is read back.
// Log lines go to "zapis" with the prefix "#2".
//
// Answers, schedule change and counting as BookSlot's; here "5" is an upcoming booking of the
// policy, or the slot not ending up with this policy. The connection is closed on every path.
#pragma once

#include <string>

#include "booking/slot_request.h"
#include "database/clinic_database.h"
#include "status/status_log.h"

namespace vel {

ScheduleOutcome BookSlotByPolicy(ClinicDatabase& db, StatusLog& status, const SlotRequest& request);

}  // namespace vel
