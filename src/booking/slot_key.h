// How a booking names one slot of m2401 and reads the moment of a booked slot.
//
// The booking server names a slot by its day (yyyymmdd), its time exactly as stored in `tim`
// and its schedule code; the database matches that against DTOC(dat,1)+tim+str(kw,5). Rows that
// a patient already holds are judged by their slot text, "dd.MM.yyyy HH:MM", read back as a
// moment of local time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/datetime.h"
#include "database/query.h"

namespace vel {

// Day, then time, then the code padded on the left with blanks to 5 characters (a longer
// code is taken as it is): "20261208", "08:30", "1203" give "2026120808:30 1203".
std::string SlotKey(std::string_view kw, std::string_view day, std::string_view time);

// " WHERE DTOC(dat,1)+tim+str(kw,5)=<key>", the key as a safe literal.
std::string SlotKeyWhere(std::string_view key);

// The slot text of the query's current row: its `dat` as a date text, trimmed, one blank, its
// `tim`, trimmed.
std::string SlotText(db::Query& sql);

// Reads "d.M.yyyy h:mm" (one or two digits for day, month, hour and minute, optional ":ss")
// as a moment; anything else, an empty time included, is no moment.
std::optional<DateTime> ParseSlotMoment(std::string_view slot_text);

}  // namespace vel
