/*
 * Carries out the single steps of a booking on the connection's shared query object. Each step
 * replaces the rows of the one before, so a caller reads a step's fields before starting the next.
 * Failures are raised as Error with the kind "EConvertError", or come from the statements
 * themselves.
 */
#include "booking/booking_steps.h"

#include <limits>

#include "booking/slot_key.h"
#include "core/error.h"
#include "core/regional.h"
#include "core/text.h"
#include "database/run_sql.h"

namespace vel {

namespace {

[[noreturn]] void NotAWholeNumber(std::string_view text) {
  throw Error("'" + std::string(text) + "' is not a valid integer value", "EConvertError");
}

std::string Line(std::string_view prefix, std::string_view message) {
  std::string line(prefix);
  line += message;
  return line;
}

}  // namespace

std::int32_t WholeNumber(std::string_view text) {
  const auto number = ParseInt32(text);
  if (!number) NotAWholeNumber(text);
  return *number;
}

// Normalizes the text: "007" goes into a statement as 7.
std::string WholeNumberText(std::string_view text) { return ToDecimal(WholeNumber(text)); }

bool HoldsUpcomingBooking(ClinicDatabase& db, std::string_view select, std::string_view prefix,
                          std::string_view user) {
  db::RunSql(db.sql, db.log, db.clock, select);
  if (db.sql.RecordCount() == 0) return false;
  for (db::Query& sql = db.sql; !sql.Eof(); sql.Next()) {
    const std::string slot_text = SlotText(sql);
    const auto moment = ParseSlotMoment(slot_text);
    if (!moment) {
      throw Error("'" + slot_text + "' is not a valid date and time", "EConvertError");
    }
    // The select keeps rows from today on, so a slot from earlier today is still returned; only a
    // moment after now counts.
    if (*moment > db.clock.Now()) {
      db.log.WriteLog(kBookingLog, Line(prefix, "user-") + std::string(user) +
                                       " have nom: " + sql.FieldTextByName("kw") + " " + slot_text);
      // Stops at the first upcoming slot: one is enough to refuse, and only it is logged.
      return true;
    }
  }
  return false;
}

SlotState FindSlot(ClinicDatabase& db, std::string_view key, std::string_view prefix) {
  db::RunSql(db.sql, db.log, db.clock,
             "select kw,kl,fiol,dat,tim,filtr from m2401" + SlotKeyWhere(key));
  if (db.sql.RecordCount() == 0) {
    db.log.WriteLog(kBookingLog, Line(prefix, "nom not found"));
    return SlotState::kMissing;
  }
  const std::string kl = db.sql.FieldTextByName("kl");
  const std::string fiol = db.sql.FieldTextByName("fiol");
  // Both columns come back padded; a free slot has kl 0 and a blank name, so "    0" + "     "
  // trims to "0". A slot with kl 0 and any name is held.
  if (Trim(kl + fiol) == "0") return SlotState::kFree;
  // The name's padding to the column width says nothing; the log line ends with the name.
  db.log.WriteLog(kBookingLog, Line(prefix, "nom busy - kl:") + std::string(Trim(kl)) +
                                   " fiol:" + std::string(TrimRight(fiol)));
  return SlotState::kHeld;
}

std::optional<std::string> RefusalOf(SlotState state) {
  switch (state) {
    case SlotState::kMissing:
      return "2";
    case SlotState::kHeld:
      return "3";
    case SlotState::kFree:
      break;
  }
  return std::nullopt;
}

std::int64_t WriteBooking(ClinicDatabase& db, const std::string& statement,
                          std::string_view prefix) {
  // Logged before it runs, so a failing statement still appears in the log; "ok" is reached only
  // when ExecSql did not throw.
  db.log.WriteLog(kBookingLog, Line(prefix, statement));
  db.sql.SetText(statement);
  const std::int64_t written = db.sql.ExecSql();
  db.log.WriteLog(kBookingLog, Line(prefix, "ok"));
  return written;
}

void ReadSlotBack(ClinicDatabase& db, std::string_view columns, std::string_view key) {
  db::RunSql(db.sql, db.log, db.clock,
             "select " + std::string(columns) + " from m2401" + SlotKeyWhere(key));
}

void CountBooking(ClinicDatabase& db, StatusLog& status) {
  // Written first, so the time is updated even when the count below cannot be read.
  status.Write("record_time", TimestampText(db.clock.Now()));
  const std::string count = status.Read("record_cnt");
  const auto number = ParseInt64(count);
  // The largest value is refused so that adding one cannot overflow; "41" becomes "42".
  if (!number || *number == std::numeric_limits<std::int64_t>::max()) NotAWholeNumber(count);
  status.Write("record_cnt", ToDecimal(*number + 1));
}

}  // namespace vel
