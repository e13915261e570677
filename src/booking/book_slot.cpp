/*
 * Books a slot for a patient named by id. BookSlot checks the id against the directory before the
 * database is opened, then opens the connection under a closer and hands over to Attempt.
 * Attempt's early answers or exceptions end the booking. Attempt runs its statements one after
 * another on the shared query object, so each step reads only its own rows. The write holds the
 * still-free condition and is confirmed by reading the slot back.
 */
#include "booking/book_slot.h"

#include <cstdint>
#include <optional>

#include "booking/booking_steps.h"
#include "booking/slot_key.h"
#include "core/cp1251.h"
#include "core/text.h"
#include "database/quote.h"

namespace vel {

namespace {

// Codes of one schedule block: the thousand that a code lies in (1203: 1000 to 1999).
struct CodeBlock {
  std::int64_t lowest;
  std::int64_t highest;
};

// Integer division truncates: 1203 / 1000 = 1, so the block is 1000 to 1999.
CodeBlock BlockOf(std::int32_t kw) {
  const std::int64_t lowest = static_cast<std::int64_t>(kw / 1000) * 1000;
  return {lowest, lowest + 999};
}

// Steps from the opened connection on; returns the answer of an early end, or nothing when the
// attempt ran through its confirmation (the outcome then holds the answer).
std::optional<std::string> Attempt(ClinicDatabase& db, StatusLog& status,
                                   const SlotRequest& request, std::string_view tel,
                                   std::int32_t patient, const std::string& name,
                                   ScheduleOutcome& outcome) {
  const std::string& user = request.patient;
  // The id as a number, so "0123" is written and searched as 123; fam_reg below keeps the text as
  // received.
  const std::string patient_text = ToDecimal(patient);
  // Throws for a code that is no whole number before any statement runs; BookSlot's catch then
  // leaves the answer "0".
  const CodeBlock block = BlockOf(WholeNumber(request.code));

  if (HoldsUpcomingBooking(db,
                           "select kw,dat,tim from m2401 WHERE kl=" + patient_text +
                               " AND DATE()<=dat AND kw>=" + ToDecimal(block.lowest) +
                               " AND kw<=" + ToDecimal(block.highest),
                           "", user)) {
    return "5";
  }

  const std::string key = SlotKey(request.code, request.day, request.time);
  if (auto refusal = RefusalOf(FindSlot(db, key, ""))) return *refusal;

  const std::string statement =
      "UPDATE m2401 SET dt_zap=DATETIME(), data_naz=DATETIME(), phone='OVRA', fam_reg=" +
      db::QuoteLiteral("OVRA-" + user) + ", fiol=" + db::QuoteLiteral(name) +
      ",kl=" + patient_text + ",tel=" + WholeNumberText(tel) + SlotKeyWhere(key) + kStillFree;
  const std::int64_t written = WriteBooking(db, statement, "");

  ReadSlotBack(db, "kw,kl,fiol,dat,tim,filtr", key);
  // Compared as numbers: the id 0123 names the patient 123.
  const bool holds = db.sql.RecordCount() > 0 && db.sql.FieldIntByName("kl") == patient;
  outcome.answer = written > 0 && holds ? "ok" : "5";
  db.log.WriteLog(kBookingLog, "status: " + outcome.answer);

  // Set before counting, so a failure in CountBooking still reports the change and keeps the
  // answer just set.
  outcome.schedule_changed = true;
  CountBooking(db, status);
  return std::nullopt;
}

}  // namespace

std::string DisplayName(const pac_rec& patient) {
  std::string name;
  if (!patient.fiol.empty()) {
    // fiol is not empty here, so front() exists; cp1251 is a single-byte code page, so the first
    // byte is the whole first letter.
    name += cp1251::ToUpper(patient.fiol.front());
    name += cp1251::Lower(std::string_view(patient.fiol).substr(1));
  }
  name += ' ';
  name += patient.im;
  name += '.';
  name += patient.ot;
  name += '.';
  return name;
}

ScheduleOutcome BookSlot(ClinicDatabase& db, StatusLog& status, const PatientDirectory& directory,
                         const SlotRequest& request) {
  const std::string& user = request.patient;
  if (user.empty()) {
    db.log.WriteLog(kBookingLog, "User is null");
    return {};
  }
  const std::optional<std::int32_t> patient = ParseInt32(user);
  const std::optional<pac_rec> entry =
      patient ? directory.FirstByKl(*patient) : std::optional<pac_rec>();
  // An id that is no 32-bit number, or a directory entry without a surname, is a search error;
  // both leave the answer empty.
  if (!patient || (entry && entry->fiol.empty())) {
    db.log.WriteLog(kBookingLog, "Error user search");
    return {};
  }
  if (!entry) {
    db.log.WriteLog(kBookingLog, "No user login");
    return {};
  }
  const std::string name = DisplayName(*entry);

  ScheduleOutcome outcome{"0"};
  // Made before Open, so the connection is closed however the function leaves, including an
  // exception from Open.
  const ConnectionCloser closer(db.ado);
  db.ado.Open();
  const std::string_view tel = request.tel.empty() ? std::string_view("2") : request.tel;
  try {
    if (auto answer = Attempt(db, status, request, tel, *patient, name, outcome)) {
      outcome.answer = std::move(*answer);
    }
  } catch (const std::exception&) {
    // A failed statement or an unreadable value ends the attempt with the status reached.
  }
  return outcome;
}

}  // namespace vel
