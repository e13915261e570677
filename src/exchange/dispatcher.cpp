/*
 * Maps a reply to one entry of a command table. Dispatch splits the reply on '&', stores the
 * session token, then scans kCommands in order for the name in field 2 and runs the first match. A
 * Context bundles the fields, cycle state, status log and operations for the command. Each command
 * leaves its answer in ReplyData through Answer, and outcomes that changed the schedule also reset
 * the schedule state.
 */
#include "exchange/dispatcher.h"

#include <functional>

#include "core/cp1251_literal.h"
#include "exchange/split_fields.h"

namespace vel {

namespace {

struct Context {
  const ReplyFields& fields;
  CycleState& cycle;
  StatusLog& status;
  CommandOperations& operations;
};

struct Command {
  const char* name;
  std::function<void(Context&)> run;
};

// This overwrites any earlier answer, so the last Answer call in a command wins.
void Answer(Context& c, std::string answer) { c.cycle.ReplyData = std::move(answer); }

void Answer(Context& c, ScheduleOutcome outcome) {
  // ScheduleChanged zeroes RaspAge and sets BusyPending, so the next cycle resends the free and
  // busy lists.
  if (outcome.schedule_changed) c.cycle.ScheduleChanged();
  Answer(c, std::move(outcome.answer));
}

// "zapis" and "zapis2": 3 surname, 4 policy, 5 code, 6 day, 7 time, 8 tel, 9 patient id.
SlotRequest BookingRequest(const ReplyFields& f) {
  return {.surname = f[3],
          .policy = f[4],
          .code = f[5],
          .day = f[6],
          .time = f[7],
          .tel = f[8],
          .patient = f[9]};
}

// "delrec" and "delrec2": as a booking's, but the patient id comes in field 8.
SlotRequest CancelRequest(const ReplyFields& f) {
  // Field 8 holds the patient here, so tel is not set.
  return {
      .surname = f[3], .policy = f[4], .code = f[5], .day = f[6], .time = f[7], .patient = f[8]};
}

const Command kCommands[] = {
    {"nomer", [](Context& c) { Answer(c, c.operations.ListFreeSlots()); }},
    {"user", [](Context& c) { Answer(c, c.operations.LoginPatient(c.fields[3], c.fields[4])); }},
    {"zapis", [](Context& c) { Answer(c, c.operations.BookSlot(BookingRequest(c.fields))); }},
    {"zapis2",
     [](Context& c) { Answer(c, c.operations.BookSlotByPolicy(BookingRequest(c.fields))); }},
    {"delrec", [](Context& c) { Answer(c, c.operations.CancelBooking(CancelRequest(c.fields))); }},
    {"delrec2",
     [](Context& c) { Answer(c, c.operations.CancelBookingByPolicy(CancelRequest(c.fields))); }},
    {"get_spec", [](Context& c) { Answer(c, c.operations.PublishReferenceTables()); }},
    {"get_grup", [](Context& c) { Answer(c, c.operations.ExportGroups()); }},
    {"post_spec",
     [](Context& c) {
       c.cycle.SpecAge = 0;
       Answer(c, "spec reload");
     }},
    {"post_nomer",
     [](Context& c) {
       // Unlike ScheduleChanged, this clears BusyPending rather than setting it.
       c.cycle.RaspAge = 0;
       c.cycle.BusyPending = 0;
       Answer(c, "nomer reload");
     }},
    {"load_user",
     [](Context& c) {
       // Answered before the load, so a load that fails still answers "user load".
       Answer(c, "user load");
       c.operations.LoadPatientDirectory();
     }},
    {"adm_user", [](Context& c) { Answer(c, c.operations.ExportPatientsBySurname(c.fields[3])); }},
    {"adm_polis", [](Context& c) { Answer(c, c.operations.ExportPatientsByPolicy(c.fields[3])); }},
    {"adm_restart", [](Context& c) { Answer(c, c.operations.RestartService()); }},
    {"adm_update", [](Context& c) { Answer(c, c.operations.SelfUpdate()); }},
    {"adm_info", [](Context& c) { Answer(c, c.operations.BuildInfoJson()); }},
    {"adm_sql", [](Context& c) { Answer(c, c.operations.ExportServerStatement(c.fields[3])); }},
    {"adm_log", [](Context& c) { Answer(c, c.status.Read("log_" + c.fields[3])); }},
    {"adm_nomer",
     [](Context& c) { Answer(c, c.operations.ListSchedule(c.fields[3], c.fields[4])); }},
};

}  // namespace

void Dispatch(const std::string& reply, CycleState& cycle, StatusLog& status,
              CommandOperations& operations) {
  std::string command;
  try {
    std::string rest = reply;
    const ReplyFields fields = SplitFields(rest, '&');
    // The token is stored before the command lookup, so even an unknown command updates it. An
    // unknown command runs nothing and leaves ReplyData as it was.
    cycle.SessionValue = fields[1];
    // command is declared outside the try so the error message can name it; it stays empty if
    // splitting throws.
    command = fields[2];
    Context context{fields, cycle, status, operations};
    for (const auto& entry : kCommands) {
      if (command == entry.name) {
        entry.run(context);
        break;
      }
    }
  } catch (const std::exception&) {
    status.SetErrorStatus(kErrorCommand, "Ошибка обработки команды "_cp1251s + command);
    cycle.ReplyData = "Error";
    status.WriteLog("system", "EXEPTION");
  }
}

}  // namespace vel
