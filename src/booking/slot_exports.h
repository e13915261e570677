// The two read-only views of the schedule m2401 that the booking server receives.
#pragma once

#include <string>
#include <string_view>

#include "database/clinic_database.h"

namespace vel {

// The slots patients may book: from today through today + 15, with a time, not held by a
// patient id or a name, and offered online (ist_zap contains 2). Table name "nomer".
std::string ListFreeSlots(ClinicDatabase& db);

// The slots held by a patient id or a policy, from today through today + 15, ordered by kw,
// dat, tim, with kl and polis. Table name "nomer".
std::string ListBusySlots(ClinicDatabase& db);

// Every slot from today - days_back through today + days_ahead, ordered by kw, dat, tim, with
// its booking columns. Empty texts count as 0; a text that is not a whole number is refused
// before any statement is built, with an error element saying so.
std::string ListSchedule(ClinicDatabase& db, std::string_view days_back,
                         std::string_view days_ahead);

}  // namespace vel
