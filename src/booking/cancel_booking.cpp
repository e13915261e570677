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
// when it ran and "0" when building or running it failed. Either way the schedule counts as
// changed.
template <class Build>
ScheduleOutcome Cancel(ClinicDatabase& db, std::string_view prefix, std::string_view log_prefix,
                       Build&& build) {
  ScheduleOutcome outcome{"0"};
  {
    const ConnectionCloser closer(db.ado);
    db.ado.Open();
    try {
      const std::string statement = build();
      db.log.WriteLog(kCancelLog, std::string(log_prefix) + statement);
      db.sql.SetText(statement);
      db.sql.ExecSql();
      db.log.WriteLog(kCancelLog, std::string(prefix) + "ok");
      outcome.answer = "ok";
    } catch (const std::exception&) {
      db.log.WriteLog(kCancelLog, std::string(prefix) + "error");
      outcome.answer = "0";
    }
    outcome.schedule_changed = true;
  }
  return outcome;
}

}  // namespace

ScheduleOutcome CancelBooking(ClinicDatabase& db, const PatientDirectory& directory,
                              const SlotRequest& request) {
  const std::string& user = request.patient;
  if (user.empty()) {
    db.log.WriteLog(kCancelLog, "User is null");
    return {};
  }
  const std::optional<std::int32_t> patient = ParseInt32(user);
  if (!patient) {
    db.log.WriteLog(kCancelLog, "Error user search");
    return {};
  }
  const std::optional<pac_rec> entry = directory.FirstByKl(*patient);
  if (!entry || entry->fiol.empty()) {
    db.log.WriteLog(kCancelLog, "No user login");
    return {};
  }
  return Cancel(db, "", "", [&] {
    return "UPDATE m2401 SET fiol='', kl=0, ntal=0, tel=0, phone='OVRA-DEL' WHERE kw=" +
           WholeNumberText(request.code) + " AND DTOS(dat)=" + db::QuoteLiteral(request.day) +
           " AND kl=" + ToDecimal(*patient) + " AND tim=" + db::QuoteLiteral(request.time);
  });
}

ScheduleOutcome CancelBookingByPolicy(ClinicDatabase& db, const SlotRequest& request) {
  if (request.surname.empty()) {
    db.log.WriteLog(kCancelLog, "#2 Fam is null");
    return {};
  }
  if (request.policy.empty()) {
    db.log.WriteLog(kCancelLog, "#2 Polis is null");
    return {};
  }
  return Cancel(db, "#2 ", "#2", [&] {
    std::string statement =
        "UPDATE m2401 SET fiol='', polis='', kl=0, ntal=0, tel=0, phone='OVRA-DEL' WHERE kw=" +
        WholeNumberText(request.code) + " AND DTOS(dat)=" + db::QuoteLiteral(request.day) +
        " AND polis=" + db::QuoteLiteral(request.policy) +
        " AND tim=" + db::QuoteLiteral(request.time);
    // Blanks compare equal to an empty column: such a "policy" would free a slot held by a
    // patient id, or stamp a free one.
    if (request.policy.find_first_not_of(' ') == std::string::npos)
      statement += " AND allt(polis)<>''";
    return statement;
  });
}

}  // namespace vel
