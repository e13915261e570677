// BookSlotByPolicy: the command "zapis2", a patient known by surname and policy number (not by
// patient id) books one slot of the schedule.
//
// Fields: 3 the surname and 4 the policy number (both trimmed before any use), 5 to 7 the slot
// as for BookSlot, 9 must be exactly "0"; `tel` is always written as 2. The policy must hold no
// upcoming booking under any code, the slot must exist and be free. The slot gets `kl` 0, the
// policy in `polis` and "*" + surname in `fiol`, only while it is still free, and is read back.
// Log lines go to "zapis" with the prefix "#2".
//
// Answers as BookSlot's; here "5" is an upcoming booking of the policy, or the slot not ending
// up with this policy. The connection is closed on every path.
#pragma once

#include <string>

#include "database/clinic_database.h"
#include "exchange/cycle_state.h"
#include "exchange/reply_fields.h"

namespace vel {

std::string BookSlotByPolicy(ClinicDatabase& db, CycleState& cycle, ReplyFields& fields);

}  // namespace vel
