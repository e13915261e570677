#include "booking/book_slot_by_policy.h"

#include <cstdint>
#include <optional>

#include "booking/booking_steps.h"
#include "booking/slot_key.h"
#include "core/text.h"
#include "database/quote.h"

namespace vel {

namespace {

constexpr const char* kPrefix = "#2 ";

// Steps from the opened connection on, with the surname and policy trimmed; returns the answer
// of an early end, or nothing when the attempt ran through its confirmation (the outcome then
// holds the answer).
std::optional<std::string> Attempt(ClinicDatabase& db, StatusLog& status,
                                   const SlotRequest& request, const std::string& surname,
                                   const std::string& policy, ScheduleOutcome& outcome) {
  WholeNumber(request.code);  // the code must be a number even though only the key uses it

  if (HoldsUpcomingBooking(db,
                           "select kw,dat,tim from m2401 WHERE polis=" + db::QuoteLiteral(policy) +
                               " AND DATE()<=dat",
                           kPrefix, request.patient)) {
    return "5";
  }

  const std::string key = SlotKey(request.code, request.day, request.time);
  if (auto refusal = RefusalOf(FindSlot(db, key, kPrefix))) return *refusal;

  const std::string statement =
      "UPDATE m2401 SET dt_zap=DATETIME(), data_naz=DATETIME(), phone='OVRA', polis=" +
      db::QuoteLiteral(policy) + ", fam_reg='OVRA', fiol=" + db::QuoteLiteral("*" + surname) +
      ",kl=" + WholeNumberText(request.patient) + ",tel=2" + SlotKeyWhere(key) + kStillFree;
  const std::int64_t written = WriteBooking(db, statement, kPrefix);

  ReadSlotBack(db, "kw,kl,fiol,dat,tim,filtr,polis", key);
  // The column comes back padded to its width; the policy was trimmed.
  const bool holds =
      db.sql.RecordCount() > 0 && TrimRight(db.sql.FieldTextByName("polis")) == policy;
  outcome.answer = written > 0 && holds ? "ok" : "5";
  db.log.WriteLog(kBookingLog, std::string(kPrefix) + "status: " + outcome.answer);

  outcome.schedule_changed = true;
  CountBooking(db, status);
  return std::nullopt;
}

}  // namespace

ScheduleOutcome BookSlotByPolicy(ClinicDatabase& db, StatusLog& status,
                                 const SlotRequest& request) {
  const std::string surname(Trim(request.surname));
  const std::string policy(Trim(request.policy));
  if (request.patient != "0") {
    db.log.WriteLog(kBookingLog, "#2 User id is not 0");
    return {};
  }
  if (surname.empty()) {
    db.log.WriteLog(kBookingLog, "#2 No user fam");
    return {};
  }
  if (policy.empty()) {
    db.log.WriteLog(kBookingLog, "#2 No user polis");
    return {};
  }

  ScheduleOutcome outcome{"0"};
  const ConnectionCloser closer(db.ado);
  db.ado.Open();
  try {
    if (auto answer = Attempt(db, status, request, surname, policy, outcome)) {
      outcome.answer = std::move(*answer);
    }
  } catch (const std::exception&) {
    // A failed statement or an unreadable value ends the attempt with the status reached.
  }
  return outcome;
}

}  // namespace vel
