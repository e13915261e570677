/*
 * Tests how a server reply is split into fields and turned into an operation. SplitFields cuts the
 * text at '&' into fields numbered from 1 and keeps only the first ten. Dispatch stores field 1 as
 * the session value, matches field 2 against command names, and calls the matching
 * CommandOperations method with the later fields, leaving its answer in CycleState.
 * RecordingOperations stands in for the real operations, recording each call and optionally
 * failing or reporting a schedule change. DispatchTest wires an in-memory status key and a fake
 * clock into the StatusLog that Dispatch reports failures to.
 */
#include "exchange/dispatcher.h"

#include <gtest/gtest.h>

#include "core/cp1251_literal.h"
#include "core/error.h"
#include "exchange/split_fields.h"
#include "support/fake_clock.h"
#include "support/memory_status_key.h"

namespace vel {
namespace {

TEST(SplitFields, FillsFieldsInOrderAndConsumesTheText) {
  struct Case {
    std::string text;
    std::vector<std::string> fields;  // the first ones; the rest must be empty
    std::string left;                 // the text afterwards
  };
  // Empty fields between separators are kept, fields past the tenth are dropped, and a trailing
  // "\r\n" stays in the last field.
  const Case cases[] = {
      {"", {""}, ""},
      {"nomer", {"nomer"}, "nomer"},
      {"t&nomer", {"t", "nomer"}, "nomer"},
      {"a&&c", {"a", "", "c"}, "c"},
      {"a&", {"a", ""}, ""},
      {"&", {"", ""}, ""},
      {"1&2&3&4&5&6&7&8&9&10", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "10"},
      {"1&2&3&4&5&6&7&8&9&10&11&12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "10"},
      {"t&user&x\r\n", {"t", "user", "x\r\n"}, "x\r\n"},
      // A hostile reply: one scan, the fields beyond the tenth never built.
      {"S1&nomer" + std::string(1'000'000, '&'), {"S1", "nomer"}, ""},
      {"1&2&3&4&5&6&7&8&9&10&" + std::string(1'000'000, 'x'),
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
       "10"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    const ReplyFields fields = SplitFields(text, '&');
    // Fields are indexed from 1, and any field beyond those listed in the case must be empty.
    for (int i = 1; i <= kReplyFieldCount; ++i) {
      const std::string expected =
          static_cast<std::size_t>(i) <= c.fields.size() ? c.fields[i - 1] : "";
      EXPECT_EQ(fields[i], expected) << "'" << c.text << "' field " << i;
    }
    // The input is consumed: afterwards it holds the last field filled. For "t&nomer" that is
    // "nomer", and for twelve fields it is "10".
    EXPECT_EQ(text, c.left) << c.text;
  }
}

// A request as "surname,policy,code,day,time,tel,patient".
std::string Describe(const SlotRequest& r) {
  // The case table's expected calls depend on this exact field order.
  return r.surname + "," + r.policy + "," + r.code + "," + r.day + "," + r.time + "," + r.tel +
         "," + r.patient;
}

// Answers every operation with its name and arguments, and records the calls. The schedule
// operations report a change of the schedule when `schedule_changed` says so.
class RecordingOperations final : public CommandOperations {
 public:
  std::string ListFreeSlots() override { return Call("ListFreeSlots"); }
  std::string ListBusySlots() override { return Call("ListBusySlots"); }
  std::string LoginPatient(const std::string& surname, const std::string& policy) override {
    return Call("LoginPatient(" + surname + "," + policy + ")");
  }
  ScheduleOutcome BookSlot(const SlotRequest& r) override {
    return Outcome("BookSlot(" + Describe(r) + ")");
  }
  ScheduleOutcome BookSlotByPolicy(const SlotRequest& r) override {
    return Outcome("BookSlotByPolicy(" + Describe(r) + ")");
  }
  ScheduleOutcome CancelBooking(const SlotRequest& r) override {
    return Outcome("CancelBooking(" + Describe(r) + ")");
  }
  ScheduleOutcome CancelBookingByPolicy(const SlotRequest& r) override {
    return Outcome("CancelBookingByPolicy(" + Describe(r) + ")");
  }
  std::string PublishReferenceTables() override { return Call("PublishReferenceTables"); }
  std::string ExportGroups() override { return Call("ExportGroups"); }
  std::string ExportPatientsBySurname(const std::string& surname) override {
    return Call("ExportPatientsBySurname(" + surname + ")");
  }
  std::string ExportPatientsByPolicy(const std::string& policy) override {
    return Call("ExportPatientsByPolicy(" + policy + ")");
  }
  std::string ExportServerStatement(const std::string& statement) override {
    return Call("ExportServerStatement(" + statement + ")");
  }
  // LoadPatientDirectory returns nothing, so the answer for load_user comes from the dispatcher,
  // not from this class.
  void LoadPatientDirectory() override { Call("LoadPatientDirectory"); }
  std::string RestartService() override { return Call("RestartService"); }
  std::string SelfUpdate() override { return Call("SelfUpdate"); }
  std::string BuildInfoJson() override { return Call("BuildInfoJson"); }
  std::string ListSchedule(const std::string& back, const std::string& ahead) override {
    return Call("ListSchedule(" + back + "," + ahead + ")");
  }

  // `calls` holds every call in order. When `fail` is set, each operation is still recorded before
  // it throws Error.
  std::vector<std::string> calls;
  bool fail = false;
  bool schedule_changed = false;

 private:
  // The four booking operations return `schedule_changed` as their second member, which is what
  // lets the dispatcher decide whether to ask for fresh lists.
  ScheduleOutcome Outcome(std::string what) { return {Call(std::move(what)), schedule_changed}; }
  std::string Call(std::string what) {
    calls.push_back(what);
    if (fail) throw Error("the operation failed");
    return "answer of " + what;
  }
};

class DispatchTest : public ::testing::Test {
 protected:
  // State is passed by reference, so after each run tests inspect `cycle`, `key` and `operations`.
  // `status` is declared after `key` and `clock`, so both exist when it is built.
  void Run(const std::string& reply) { Dispatch(reply, cycle, status, operations); }
  testing::MemoryStatusKey key;
  testing::FakeClock clock;
  StatusLog status{key, clock};
  CycleState cycle;
  RecordingOperations operations;
};

TEST_F(DispatchTest, EveryCommandRunsItsOperationAndLeavesTheAnswer) {
  struct Case {
    std::string command;
    std::string call;  // empty: no operation
    std::string answer;
  };
  // In the reply "tok&cmd&a3&...&a10", argument aN is field N. delrec and delrec2 skip the phone
  // field, so a8 becomes the patient. Commands with a fixed answer either call nothing (post_spec,
  // post_nomer) or ignore the operation's answer (load_user).
  const Case cases[] = {
      {"nomer", "ListFreeSlots", ""},
      {"user", "LoginPatient(a3,a4)", ""},
      {"zapis", "BookSlot(a3,a4,a5,a6,a7,a8,a9)", ""},
      {"zapis2", "BookSlotByPolicy(a3,a4,a5,a6,a7,a8,a9)", ""},
      {"delrec", "CancelBooking(a3,a4,a5,a6,a7,,a8)", ""},
      {"delrec2", "CancelBookingByPolicy(a3,a4,a5,a6,a7,,a8)", ""},
      {"get_spec", "PublishReferenceTables", ""},
      {"get_grup", "ExportGroups", ""},
      {"post_spec", "", "spec reload"},
      {"post_nomer", "", "nomer reload"},
      {"load_user", "LoadPatientDirectory", "user load"},
      {"adm_user", "ExportPatientsBySurname(a3)", ""},
      {"adm_polis", "ExportPatientsByPolicy(a3)", ""},
      {"adm_restart", "RestartService", ""},
      {"adm_update", "SelfUpdate", ""},
      {"adm_info", "BuildInfoJson", ""},
      {"adm_sql", "ExportServerStatement(a3)", ""},
      {"adm_nomer", "ListSchedule(a3,a4)", ""},
  };
  for (const auto& c : cases) {
    operations.calls.clear();
    cycle = CycleState{};
    // Setting both ages to 77 makes a reset to 0 distinguishable from an untouched value.
    cycle.SpecAge = cycle.RaspAge = 77;
    Run("tok&" + c.command + "&a3&a4&a5&a6&a7&a8&a9&a10");
    EXPECT_EQ(cycle.SessionValue, "tok");
    if (c.call.empty()) {
      EXPECT_TRUE(operations.calls.empty()) << c.command;
    } else {
      EXPECT_EQ(operations.calls, std::vector<std::string>{c.call}) << c.command;
    }
    EXPECT_EQ(cycle.ReplyData, c.answer.empty() ? "answer of " + c.call : c.answer) << c.command;
    EXPECT_EQ(cycle.SpecAge, c.command == "post_spec" ? 0 : 77);
    EXPECT_EQ(cycle.RaspAge, c.command == "post_nomer" ? 0 : 77);
    // The expectations imply a fresh CycleState has BusyPending 1, and only post_nomer clears it
    // here.
    EXPECT_EQ(cycle.BusyPending, c.command == "post_nomer" ? 0 : 1);
  }
  // An empty "error" value shows that no command in the table was reported as failed.
  EXPECT_EQ(key.Get("error"), "") << "no failure was reported";
}

TEST_F(DispatchTest, AdmLogAnswersTheLogOrNothing) {
  key.WriteString("log_system", "10:00:00 x\r\n");
  // adm_log answers the value stored under "log_" plus field 3. For an unknown name the answer is
  // empty, not a failure.
  Run("t&adm_log&system");
  EXPECT_EQ(cycle.ReplyData, "10:00:00 x\r\n");
  Run("t&adm_log&nosuchlog");
  EXPECT_EQ(cycle.ReplyData, "");
}

// For each booking command, a reported schedule change resets RaspAge to 0 and sets BusyPending to
// 1; without one, both keep their values. SpecAge never changes, and the answer always comes from
// the operation.
TEST_F(DispatchTest, AScheduleChangeAsksTheNextCycleForFreshLists) {
  for (const bool changed : {false, true}) {
    for (const std::string command : {"zapis", "zapis2", "delrec", "delrec2"}) {
      operations.schedule_changed = changed;
      cycle = CycleState{};
      cycle.SpecAge = cycle.RaspAge = 77;
      cycle.BusyPending = 0;
      Run("t&" + command + "&a3&a4&a5&a6&a7&a8&a9");
      EXPECT_EQ(cycle.RaspAge, changed ? 0 : 77) << command;
      EXPECT_EQ(cycle.BusyPending, changed ? 1 : 0) << command;
      EXPECT_EQ(cycle.SpecAge, 77) << command;
      EXPECT_TRUE(cycle.ReplyData.starts_with("answer of ")) << command;
    }
  }
}

// Names match only exactly: other case, spaces, a trailing CRLF, an empty or missing command, and
// unknown names all call nothing and leave ReplyData alone. Field 1 is still taken as the session
// value each time, so the reply "nomer" alone becomes the session and is not treated as a command.
// No log entry is written for any of them.
TEST_F(DispatchTest, NamesMatchExactlyOrNotAtAll) {
  for (const std::string reply :
       {"t&NOMER", "t&nomer ", "t&nomer\r\n", "t& nomer", "t&unknown", "t&", "nomer", "", "1"}) {
    cycle.ReplyData = "left by the reply handling";
    Run(reply);
    EXPECT_TRUE(operations.calls.empty()) << reply;
    EXPECT_EQ(cycle.ReplyData, "left by the reply handling") << reply;
  }
  EXPECT_EQ(cycle.SessionValue, "1");
  Run("nomer");
  EXPECT_EQ(cycle.SessionValue, "nomer");
  EXPECT_EQ(key.Get("log_system"), "");
}

// A throwing operation turns the answer into "Error" but keeps the session value. It stores error
// code "11" and a Windows-1251 message naming the command, appends a log line ending "
// EXEPTION\r\n", and makes exactly one sleep on the fake clock.
TEST_F(DispatchTest, AFailingOperationAnswersErrorAndRecordsError11) {
  operations.fail = true;
  Run("tok&zapis&&&1203&20261208&08:30&&5");
  EXPECT_EQ(cycle.ReplyData, "Error");
  EXPECT_EQ(cycle.SessionValue, "tok");
  EXPECT_EQ(key.Get("error"), "11");
  EXPECT_EQ(key.Get("error_msg"), "Ошибка обработки команды zapis"_cp1251s);
  EXPECT_NE(key.Get("log_system").find(" EXEPTION\r\n"), std::string::npos);
  EXPECT_EQ(clock.sleeps().size(), 1u);
}

TEST_F(DispatchTest, AdmLogOfAValueThatIsNoTextFailsTheCommand) {
  // A binary value under log_odd cannot be read as text, so adm_log fails the same way as a
  // throwing operation.
  key.WriteValue("log_odd", platform::ValueType::kBinary, "x");
  Run("t&adm_log&odd");
  EXPECT_EQ(cycle.ReplyData, "Error");
  EXPECT_EQ(key.Get("error_msg"), "Ошибка обработки команды adm_log"_cp1251s);
}

TEST_F(DispatchTest, ALoadThatEscapesWithAFailureAnswersError) {
  // LoadPatientDirectory returns nothing, yet its failure must still replace the fixed "user load"
  // answer with "Error".
  operations.fail = true;
  Run("t&load_user");
  EXPECT_EQ(operations.calls, std::vector<std::string>{"LoadPatientDirectory"});
  EXPECT_EQ(cycle.ReplyData, "Error");
}

}  // namespace
}  // namespace vel
