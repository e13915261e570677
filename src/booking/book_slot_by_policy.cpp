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

// Steps from the opened connection on; returns the answer of an early end, or nothing when the
// attempt ran through its confirmation (the answer is then `status`).
std::optional<std::string> Attempt(ClinicDatabase& db, CycleState& cycle, const ReplyFields& fields,
                                   std::string& status) {
  const std::string& surname = fields[3];
  const std::string& policy = fields[4];
  WholeNumber(fields[5]);  // the code must be a number even though only the key uses it

  if (HoldsUpcomingBooking(db,
                           "select kw,dat,tim from m2401 WHERE polis=" + db::QuoteLiteral(policy) +
                               " AND DATE()<=dat",
                           kPrefix, fields[9])) {
    return "5";
  }

  const std::string key = SlotKey(fields[5], fields[6], fields[7]);
  if (auto refusal = RefusalOf(FindSlot(db, key, kPrefix))) return *refusal;

  const std::string statement =
      "UPDATE m2401 SET dt_zap=DATETIME(), data_naz=DATETIME(), phone='OVRA', polis=" +
      db::QuoteLiteral(policy) + ", fam_reg='OVRA', fiol=" + db::QuoteLiteral("*" + surname) +
      ",kl=" + WholeNumberText(fields[9]) + ",tel=" + WholeNumberText(fields[8]) +
      SlotKeyWhere(key) + kStillFree;
  const std::int64_t written = WriteBooking(db, statement, kPrefix);

  ReadSlotBack(db, "kw,kl,fiol,dat,tim,filtr,polis", key);
  // The column comes back padded to its width; the policy was trimmed.
  const bool holds =
      db.sql.RecordCount() > 0 && TrimRight(db.sql.FieldTextByName("polis")) == policy;
  status = written > 0 && holds ? "ok" : "5";
  db.status.WriteLog(kBookingLog, std::string(kPrefix) + "status: " + status);

  CountBooking(db, cycle);
  return std::nullopt;
}

}  // namespace

std::string BookSlotByPolicy(ClinicDatabase& db, CycleState& cycle, ReplyFields& fields) {
  fields[3] = std::string(Trim(fields[3]));
  fields[4] = std::string(Trim(fields[4]));
  fields[8] = "2";
  if (fields[9] != "0") {
    db.status.WriteLog(kBookingLog, "#2 User id is not 0");
    return "";
  }
  if (fields[3].empty()) {
    db.status.WriteLog(kBookingLog, "#2 No user fam");
    return "";
  }
  if (fields[4].empty()) {
    db.status.WriteLog(kBookingLog, "#2 No user polis");
    return "";
  }

  std::string status = "0";
  const ConnectionCloser closer(db.ado);
  db.ado.Open();
  try {
    if (auto answer = Attempt(db, cycle, fields, status)) return *answer;
  } catch (const std::exception&) {
    // A failed statement or an unreadable value ends the attempt with the status reached.
  }
  return status;
}

}  // namespace vel
