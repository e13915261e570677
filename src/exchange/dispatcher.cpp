#include "exchange/dispatcher.h"

#include <functional>

#include "core/cp1251_literal.h"
#include "database/quote.h"
#include "exchange/split_fields.h"

namespace vel {

namespace {

struct Context {
  ReplyFields& fields;
  CycleState& cycle;
  StatusLog& status;
  CommandOperations& operations;
};

struct Command {
  const char* name;
  std::function<void(Context&)> run;
};

void Answer(Context& c, std::string answer) { c.cycle.ReplyData = std::move(answer); }

const Command kCommands[] = {
    {"nomer", [](Context& c) { Answer(c, c.operations.ListFreeSlots()); }},
    {"user", [](Context& c) { Answer(c, c.operations.LoginPatient(c.fields[3], c.fields[4])); }},
    {"zapis", [](Context& c) { Answer(c, c.operations.BookSlot(c.fields)); }},
    {"zapis2", [](Context& c) { Answer(c, c.operations.BookSlotByPolicy(c.fields)); }},
    {"delrec", [](Context& c) { Answer(c, c.operations.CancelBooking(c.fields)); }},
    {"delrec2", [](Context& c) { Answer(c, c.operations.CancelBookingByPolicy(c.fields)); }},
    {"get_spec", [](Context& c) { Answer(c, c.operations.PublishReferenceTables()); }},
    {"get_grup",
     [](Context& c) { Answer(c, c.operations.ExportTable("ci004", "SELECT * FROM ci004")); }},
    {"post_spec",
     [](Context& c) {
       c.cycle.SpecAge = 0;
       Answer(c, "spec reload");
     }},
    {"post_nomer",
     [](Context& c) {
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
    // The surname and policy go in as literals, so no value can change the statement.
    {"adm_user",
     [](Context& c) {
       Answer(c, c.operations.ExportTable(
                     "useradm", "select * from m1005 WHERE fiol=" + db::QuoteLiteral(c.fields[3])));
     }},
    {"adm_polis",
     [](Context& c) {
       Answer(c, c.operations.ExportTable("polisadm", "select * from m1005 WHERE npol=" +
                                                          db::QuoteLiteral(c.fields[3])));
     }},
    {"adm_restart", [](Context& c) { Answer(c, c.operations.RestartService()); }},
    {"adm_update", [](Context& c) { Answer(c, c.operations.SelfUpdate()); }},
    {"adm_info", [](Context& c) { Answer(c, c.operations.BuildInfoJson()); }},
    // The server's full access to the clinic database: its statement runs as sent.
    {"adm_sql", [](Context& c) { Answer(c, c.operations.ExportTable("sql", c.fields[3])); }},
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
    ReplyFields fields = SplitFields(rest, '&');
    cycle.SessionValue = fields[1];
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
