#include "booking/cancel_booking.h"

#include <cstdint>
#include <optional>

#include "booking/booking_steps.h"
#include "core/text.h"
#include "database/quote.h"

namespace vel {

namespace {

constexpr const char* kCancelLog = "delete";

// Runs the cancelling statement that `build` makes, logging it with `prefix`; the answer is "ok"
// when it ran and "0" when building or running it failed. Either way the next cycle sends
// fresh slot lists.
template <class Build>
std::string Cancel(ClinicDatabase& db, CycleState& cycle, std::string_view prefix,
                   std::string_view log_prefix, Build&& build) {
  std::string answer = "0";
  {
    const ConnectionCloser closer(db.ado);
    db.ado.Open();
    try {
      const std::string statement = build();
      db.status.WriteLog(kCancelLog, std::string(log_prefix) + statement);
      db.sql.SetText(statement);
      db.sql.ExecSql();
      db.status.WriteLog(kCancelLog, std::string(prefix) + "ok");
      answer = "ok";
    } catch (const std::exception&) {
      db.status.WriteLog(kCancelLog, std::string(prefix) + "error");
      answer = "0";
    }
    cycle.ScheduleChanged();
  }
  return answer;
}

}  // namespace

std::string CancelBooking(ClinicDatabase& db, const PatientDirectory& directory, CycleState& cycle,
                          ReplyFields& fields) {
  const std::string& user = fields[8];
  if (user.empty()) {
    db.status.WriteLog(kCancelLog, "User is null");
    return "";
  }
  const std::optional<std::int32_t> patient = ParseInt32(user);
  if (!patient) {
    db.status.WriteLog(kCancelLog, "Error user search");
    return "";
  }
  const std::optional<pac_rec> entry = directory.FirstByKl(*patient);
  if (!entry || entry->fiol.empty()) {
    db.status.WriteLog(kCancelLog, "No user login");
    return "";
  }
  return Cancel(db, cycle, "", "", [&] {
    return "UPDATE m2401 SET fiol='', kl=0, ntal=0, tel=0, phone='OVRA-DEL' WHERE kw=" +
           WholeNumberText(fields[5]) + " AND DTOS(dat)=" + db::QuoteLiteral(fields[6]) +
           " AND kl=" + ToDecimal(*patient) + " AND tim=" + db::QuoteLiteral(fields[7]);
  });
}

std::string CancelBookingByPolicy(ClinicDatabase& db, CycleState& cycle, ReplyFields& fields) {
  if (fields[3].empty()) {
    db.status.WriteLog(kCancelLog, "#2 Fam is null");
    return "";
  }
  if (fields[4].empty()) {
    db.status.WriteLog(kCancelLog, "#2 Polis is null");
    return "";
  }
  return Cancel(db, cycle, "#2 ", "#2", [&] {
    std::string statement =
        "UPDATE m2401 SET fiol='', polis='', kl=0, ntal=0, tel=0, phone='OVRA-DEL' WHERE kw=" +
        WholeNumberText(fields[5]) + " AND DTOS(dat)=" + db::QuoteLiteral(fields[6]) +
        " AND polis=" + db::QuoteLiteral(fields[4]) + " AND tim=" + db::QuoteLiteral(fields[7]);
    // Blanks compare equal to an empty column: such a "policy" would free a slot held by a
    // patient id, or stamp a free one.
    if (fields[4].find_first_not_of(' ') == std::string::npos) statement += " AND allt(polis)<>''";
    return statement;
  });
}

}  // namespace vel
