// The steps that the two bookings (by patient id, by surname and policy) share, and the
// checked pieces every booking and cancellation places into its statements.
//
// Each step logs under "zapis" with a prefix ("" for a patient booked by id, "#2 " for one
// booked by policy) and fails with an exception when a statement fails or a stored value
// cannot be read; the operations catch that at their boundary.
#pragma once

#include <optional>

#include <cstdint>
#include <string>
#include <string_view>

#include "database/clinic_database.h"
#include "status/status_log.h"

namespace vel {

inline constexpr const char* kBookingLog = "zapis";

// A value that goes into a statement as a number must be a whole 32-bit number; anything else
// fails, as a statement holding it would. WholeNumberText gives its decimal text.
std::int32_t WholeNumber(std::string_view text);
std::string WholeNumberText(std::string_view text);

// Runs `select` (kw, dat, tim of the rows the patient already holds) and looks for a row whose
// slot moment is later than now. For the first one it logs prefix + "user-" + user + " have
// nom: " + kw + " " + slot text and returns true. A slot text that is no moment fails.
bool HoldsUpcomingBooking(ClinicDatabase& db, std::string_view select, std::string_view prefix,
                          std::string_view user);

enum class SlotState { kMissing, kHeld, kFree };

// Looks the slot up by its key. A missing slot logs prefix + "nom not found"; a held one
// (patient id other than 0, or a name) logs prefix + "nom busy - kl:" + kl + " fiol:" + fiol.
SlotState FindSlot(ClinicDatabase& db, std::string_view key, std::string_view prefix);
// The answer that ends a booking at the free test: "2" for a missing slot, "3" for a held
// one; nothing for a free slot.
std::optional<std::string> RefusalOf(SlotState state);

// The condition every booking adds to its UPDATE: the slot must still be free when the
// statement reaches it, so a patient the desk booked a moment earlier is never overwritten.
inline constexpr const char* kStillFree = " AND kl=0 AND allt(fiol)=''";

// Logs prefix + statement, runs it as a statement without rows, logs prefix + "ok"; returns
// how many slots it wrote.
std::int64_t WriteBooking(ClinicDatabase& db, const std::string& statement,
                          std::string_view prefix);

// Reads the slot back by its key with `columns`; the query holds the row (or none) afterwards.
void ReadSlotBack(ClinicDatabase& db, std::string_view columns, std::string_view key);

// After a booking was attempted: "record_time" gets the current timestamp and "record_cnt"
// grows by one (failing when it holds no whole number).
void CountBooking(ClinicDatabase& db, StatusLog& status);

}  // namespace vel
