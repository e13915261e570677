// One exchange cycle after another, in-process, against the stand-in booking server.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/cp1251_literal.h"
#include "exchange/run_exchange.h"
#include "platform/files.h"
#include "support/service_fixture.h"

namespace vel {
namespace {

using standin::ServiceRequest;
using Names = std::vector<std::string>;

class ExchangeCycleTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no test runs against a fixture that did not
  // prepare; every test below can take the key, server, module and clinic folder as ready.
  void SetUp() override {
    f.Start();
    ASSERT_TRUE(f.prepared);
  }
  // Makes a file look written an hour later than anything before.
  void Touch(const std::string& name) {
    // The new stamp is counted from the file's own stamp, not from a clock, so each call moves
    // that one file an hour further on.
    const auto path = f.clinic / name;
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) + std::chrono::hours(1));
  }
  // The SQL log is read from the status key; comparing it before and after a cycle shows whether
  // any statement ran in between.
  std::string SqlLog() { return f.key.Get("log_sql"); }

  // One fixture per test: each test starts from fresh status values, a fresh clinic folder and an
  // empty reply queue.
  testing::ServiceFixture f;
};

TEST_F(ExchangeCycleTest, FirstCycleSendsEverythingInOrderAndNoSessionOrData) {
  // With nothing sent before, this cycle sends all three tables, and the request carries neither
  // sess nor data because no command is waiting for an answer.
  const ServiceRequest first = f.Cycle();
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(first.FieldNames(), (Names{"version", "soft", "spec", "nomer", "busynom"}));
  EXPECT_EQ(first.Text("version"), "602");
  // soft is the age stamp of zavodev.exe in the clinic folder, as platform::FileAge gives it,
  // written as decimal text.
  EXPECT_EQ(first.Text("soft"),
            std::to_string(platform::FileAge((f.clinic / "zavodev.exe").string())));
  // A find result of 0 means the field begins with that table header; nomer lists dat;tim;kw,
  // while busynom adds kl and polis.
  EXPECT_EQ(first.Text("spec").find("<table name=ci003>"), 0u);
  EXPECT_EQ(first.Text("nomer").find("<table name=nomer>\r\n<field>dat;tim;kw;</field>"), 0u);
  EXPECT_EQ(first.Text("busynom").find("<table name=nomer>\r\n<field>dat;tim;kw;kl;polis;</field>"),
            0u);
  // The id and pass settings go into the query string of the target.
  EXPECT_EQ(first.target, "/medic/server.php?id=1001&pass=secret");
  EXPECT_GT(f.module->directory().PatientCount(), 0);
  // user_cnt is written from the directory after its first load, so it must equal the patient
  // count the module now holds.
  EXPECT_EQ(f.key.Get("user_cnt"), std::to_string(f.module->directory().PatientCount()));
  EXPECT_EQ(f.key.Get("query_in"), "1");
  // Both reload marks hold some text after a gathering that worked;
  // FailedGatheringIsRetriedNextCycle shows what they hold when it fails.
  EXPECT_NE(f.key.Get("reload_spec"), "");
  EXPECT_NE(f.key.Get("reload_rasp"), "");
}

TEST_F(ExchangeCycleTest, QuietCycleRunsNoStatementAndSendsVersionAndSoftOnly) {
  // An idle reply of "&" has an empty session and an empty command, so nothing is dispatched and
  // no answer waits for the next request.
  f.server.SetIdleReply("&");
  f.Cycle();
  const std::string sql_before = SqlLog();
  // No file changed since the first cycle, so only version and soft go out, and the unchanged SQL
  // log shows that not even a query ran.
  const ServiceRequest quiet = f.Cycle();
  EXPECT_EQ(quiet.FieldNames(), (Names{"version", "soft"}));
  EXPECT_EQ(SqlLog(), sql_before);
}

TEST_F(ExchangeCycleTest, ChangedFilesAreSentAgain) {
  f.server.SetIdleReply("&");
  f.Cycle();
  // Touching one reference table sends the whole spec field again, which must hold all seven
  // tables, not only the changed one.
  Touch("c2409.dbf");
  const ServiceRequest spec = f.Cycle();
  EXPECT_EQ(spec.FieldNames(), (Names{"version", "soft", "spec"}));
  for (const char* table : {"ci003", "c2402", "c2404", "c2403", "c2406", "c2409", "ci007"}) {
    EXPECT_NE(spec.Text("spec").find(std::string("<table name=") + table + ">"), std::string::npos)
        << table;
  }
  Touch("m2401.dbf");
  // A touched schedule sends nomer alone (busynom stays out), and the cycle after it sends nothing
  // more, so the change counts as sent once.
  EXPECT_EQ(f.Cycle().FieldNames(), (Names{"version", "soft", "nomer"}));
  EXPECT_EQ(f.Cycle().FieldNames(), (Names{"version", "soft"}));
}

TEST_F(ExchangeCycleTest, WithoutReferenceFilesSpecIsNeverSent) {
  for (const char* file : {"ci003.dbf", "c2402.dbf", "c2403.dbf", "c2404.dbf", "c2406.dbf",
                           "c2409.dbf", "ci007.dbf"}) {
    // With every reference table file gone, the module has nothing to build spec from.
    std::filesystem::remove(f.clinic / file);
  }
  f.server.QueueReply("t&post_spec");
  // The first cycle takes the queued reply, so the answer to post_spec only appears in the second
  // request.
  EXPECT_FALSE(f.Cycle().Has("spec"));
  const ServiceRequest after = f.Cycle();
  // The reload command still answers "spec reload", yet no spec field follows it while the files
  // are missing.
  EXPECT_EQ(after.Text("data"), "spec reload");
  EXPECT_FALSE(after.Has("spec"));
}

TEST_F(ExchangeCycleTest, RepliesWithoutACommand) {
  // The replies are used in queue order: the first cycle gets the empty reply, the second gets
  // "1", and each is answered one cycle later.
  f.server.QueueReply("");
  f.server.QueueReply("1");
  f.server.SetIdleReply("&");
  f.Cycle();
  const ServiceRequest after_empty = f.Cycle();
  // An empty reply is answered with the version text and no session.
  EXPECT_EQ(after_empty.Text("data"), "KVS ver.602");
  EXPECT_FALSE(after_empty.Has("sess"));
  const ServiceRequest after_one = f.Cycle();
  EXPECT_FALSE(after_one.Has("data"));
  // A reply with no '&' is taken whole as the session: "1" comes back as sess and there is no
  // data.
  EXPECT_EQ(after_one.Text("sess"), "1");
}

TEST_F(ExchangeCycleTest, FailedPostSendsTheSnapshotAgainButNoSessionOrData) {
  // The first cycle takes this reply and leaves the session "tok" and the adm_info answer waiting
  // for the next request.
  f.server.QueueReply("tok&adm_info");
  f.server.SetIdleReply("&");
  f.Cycle();  // leaves "tok" and the information text to send
  // The system log is emptied so that the GET ERROR found below can only come from this failed
  // run.
  f.key.WriteString("log_system", "");
  f.module->client().set_proxy({"127.0.0.1", 1, "", "", false});  // nothing listens there
  f.module->cycle().SpecAge = 0;                                  // have a snapshot to lose
  f.module->RunExchange();
  // A failed request records error 10 with its message and logs GET ERROR.
  EXPECT_EQ(f.key.Get("error"), "10");
  EXPECT_EQ(f.key.Get("error_msg"), "Ошибка отправки / получения данных"_cp1251s);
  EXPECT_NE(f.key.Get("log_system").find("GET ERROR"), std::string::npos);
  // The fixture's clock records the waits asked of it; a failed request asks for exactly one.
  EXPECT_EQ(f.clock.sleeps().size(), 1u);
  f.module->client().set_proxy({});
  // With the proxy cleared, the next request works; it carries spec again, but the waiting session
  // and answer were dropped with the failed request.
  const ServiceRequest next = f.Cycle();
  EXPECT_EQ(next.FieldNames(), (Names{"version", "soft", "spec"}))
      << "the reference tables of the failed request are sent again; sess and data are not";
}

TEST_F(ExchangeCycleTest, AReplyTooLargeIsAFailedRequestAndNothingOfItIsDispatched) {
  // The reply is 2 MiB of filler (2 * 1024 * 1024 = 2097152 bytes) behind a valid session and
  // command.
  f.server.QueueReply("tok&adm_info&" + std::string(2 * 1024 * 1024, 'x'));
  f.server.SetIdleReply("&");
  f.Cycle();
  EXPECT_EQ(f.key.Get("error"), "10");
  EXPECT_NE(f.key.Get("log_system").find("GET ERROR"), std::string::npos);
  // query_in stays empty, so nothing of the oversized reply was taken in.
  EXPECT_EQ(f.key.Get("query_in"), "");
  const ServiceRequest next = f.Cycle();
  // Neither sess nor data follows, so neither "tok" nor adm_info was dispatched; the streamed size
  // helps when this fails.
  EXPECT_FALSE(next.Has("sess")) << next.Text("sess").size();
  EXPECT_FALSE(next.Has("data"));
}

TEST_F(ExchangeCycleTest, AScheduleCutShortSendsNoShortenedFreeSlotList) {
  const std::string file = (f.clinic / "m2401.dbf").string();
  const std::string bytes = testing::ReadFileBytes(file);
  // Cutting the last 100 bytes leaves a schedule file whose header counts more records than the
  // file holds.
  testing::WriteFileBytes(file, bytes.substr(0, bytes.size() - 100));
  const ServiceRequest first = f.Cycle();
  ASSERT_TRUE(first.Has("nomer"));
  // nomer is still sent, but as an empty field list with an error element, never as a shorter list
  // of free slots.
  EXPECT_EQ(first.Text("nomer"),
            "<table name=nomer>\r\n<field></field>\r\n<data>\r\n"
            "<error>SQL: Cannot perform this operation on a closed dataset</error>\r\n"
            "</table>\r\n");
  // The SQL log names the damaged table and the reason the open was refused.
  EXPECT_NE(SqlLog().find("ERROR: Table 'm2401.dbf' is damaged: the file is shorter than its "
                          "header's record count"),
            std::string::npos)
      << SqlLog();
}

TEST_F(ExchangeCycleTest, AFailureWhileStoppingOnlyLogsGetError) {
  // Once the stop is asked for, a failed request is logged but neither sets the error status nor
  // waits on the clock.
  f.module->ServiceStop();
  f.module->client().set_proxy({"127.0.0.1", 1, "", "", false});
  f.module->RunExchange();
  EXPECT_EQ(f.key.Get("error"), "");
  EXPECT_TRUE(f.clock.sleeps().empty());
  EXPECT_NE(f.key.Get("log_system").find("GET ERROR"), std::string::npos);
}

TEST_F(ExchangeCycleTest, ABookingMakesTheNextCycleSendFreeAndBusySlots) {
  f.server.SetIdleReply("&");
  const ServiceRequest first = f.Cycle();
  // The first free slot of the list, and the first patient of the directory.
  const std::string nomer = first.Text("nomer");
  // The first line of data starts after "<data>\r\n", which is 8 characters long.
  const std::string line = nomer.substr(nomer.find("<data>\r\n") + 8);
  // A line reads date (10 characters, dd.mm.yyyy), tab, time (5 characters from offset 11), tab,
  // then kw up to the next tab from offset 17.
  const std::string date = line.substr(0, 10);
  const std::string time = line.substr(11, 5);
  const std::string kw = line.substr(17, line.find('\t', 17) - 17);
  // The command wants the day as yyyymmdd: the year is taken from offset 6, the month from 3 and
  // the day from 0.
  const std::string day = date.substr(6, 4) + date.substr(3, 2) + date.substr(0, 2);
  const std::int32_t kl = f.module->directory().Entry(1).kl;
  // Fields by position: session, command, two empty, kw, day, time, one empty, then the patient's
  // kl.
  f.server.QueueReply("tok&zapis&&&" + kw + "&" + day + "&" + time + "&&" + std::to_string(kl));
  f.Cycle();
  const ServiceRequest after = f.Cycle();
  // After the booking both slot lists are sent again, followed by the answer to zapis.
  EXPECT_EQ(after.FieldNames(), (Names{"version", "soft", "nomer", "busynom", "sess", "data"}));
  EXPECT_EQ(after.Text("data"), "ok") << f.key.Get("log_zapis") << f.key.Get("log_system");
  EXPECT_EQ(after.Text("sess"), "tok");
  // The booked slot now appears in busynom with the patient's kl and is gone from the free list in
  // nomer.
  EXPECT_NE(after.Text("busynom").find(time + "\t" + kw + "\t" + std::to_string(kl) + "\t"),
            std::string::npos);
  EXPECT_EQ(after.Text("nomer").find(date + "\t" + time + "\t" + kw + "\t"), std::string::npos);
  // record_cnt counts the bookings made; this one is the first.
  EXPECT_EQ(f.key.Get("record_cnt"), "1");
}

TEST_F(ExchangeCycleTest, FailedGatheringIsRetriedNextCycle) {
  f.server.SetIdleReply("&");
  // The working connection string is kept so that the second half of the test can put it back.
  const std::string good = f.module->connection().connection_string();
  f.module->connection().SetConnectionString("Provider=VFPOLEDB;Data Source=" +
                                             (f.dir.path() / "none").string());
  // Gathering fails against a folder without tables, so only version and soft go out, and each
  // failing step leaves its line in the system log.
  EXPECT_EQ(f.Cycle().FieldNames(), (Names{"version", "soft"}));
  EXPECT_EQ(f.key.Get("reload_spec"), "Ошибка чтения таблиц"_cp1251s);
  EXPECT_EQ(f.key.Get("reload_rasp"), "Ошибка чтения таблиц"_cp1251s);
  const std::string log = f.key.Get("log_system");
  for (const char* line : {"Error: spec reload", "Error: rasp reload", "Error: send user nomer"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  f.module->connection().SetConnectionString(good);
  // With the database back, the next cycle sends all three tables, so a failed gathering never
  // counts as sent.
  EXPECT_EQ(f.Cycle().FieldNames(), (Names{"version", "soft", "spec", "nomer", "busynom"}));
  EXPECT_NE(f.key.Get("reload_spec"), "Ошибка чтения таблиц"_cp1251s);
}

TEST_F(ExchangeCycleTest, DirectoryReloadsAfterMoreThanItsThresholdInWholeMinutes) {
  f.server.SetIdleReply("&");
  f.Cycle();
  // Each load of the patient directory writes one "Load user..." line to the system log; counting
  // those lines counts the loads.
  const auto loads = [&] {
    const std::string log = f.key.Get("log_system");
    std::size_t n = 0;
    for (auto at = log.find("Load user..."); at != std::string::npos;
         at = log.find("Load user...", at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(loads(), 1u);
  // 30 minutes 59 seconds count as 30 whole minutes, which is not more than the 30-minute
  // threshold, so no reload happens.
  f.clock.Advance(std::chrono::minutes(30) + std::chrono::seconds(59));
  f.Cycle();
  EXPECT_EQ(loads(), 1u) << "30 whole minutes are not more than 30";
  // One more second makes 31 whole minutes, more than 30, and the next cycle loads the directory
  // again.
  f.clock.Advance(std::chrono::seconds(1));
  f.Cycle();
  EXPECT_EQ(loads(), 2u);
  // The threshold is 30 for an argument of 0 and of 30999, and 45 for 45000.
  EXPECT_EQ(PatientReloadMinutes(0), 30);
  EXPECT_EQ(PatientReloadMinutes(30999), 30);
  EXPECT_EQ(PatientReloadMinutes(45000), 45);
}

TEST_F(ExchangeCycleTest, ReplyWithTwelveFieldsKeepsTenAndDispatches) {
  // Session, command and ten more fields, twelve in all; the command still runs and answers with
  // its nomer table.
  f.server.QueueReply("tok&adm_nomer&1&2&5&6&7&8&9&10&11&12");
  f.server.SetIdleReply("&");
  f.Cycle();
  const ServiceRequest next = f.Cycle();
  EXPECT_EQ(next.Text("sess"), "tok");
  EXPECT_EQ(next.Text("data").find("<table name=nomer>\r\n<field>kw;dat;tim;"), 0u);
}

// Every command, from the server's reply to the answer in the next request.
TEST_F(ExchangeCycleTest, EveryCommandAnswersInTheNextRequest) {
  f.server.SetIdleReply("&");
  f.Cycle();
  // The first patient of the directory gives a real name, policy number and kl for the user,
  // adm_user and adm_polis commands.
  const pac_rec patient = f.module->directory().Entry(1);
  // A known system log makes the adm_log answer predictable.
  f.key.WriteString("log_system", "line\r\n");
  struct Case {
    std::string reply;
    // An empty prefix checks the session only, since a zero-length substr matches any data.
    std::string data_prefix;  // the beginning of "data" in the next request
  };
  const std::vector<Case> cases = {
      {"s&nomer", "<table name=nomer>\r\n<field>dat;tim;kw;</field>"},
      {"s&user&" + patient.fiol + "&" + patient.npol,
       "<table name=user>\r\n<field>kl;fiol;im;ot;npol;uch;lpu1;probc;data_r</field>\r\n"
       "<data>\r\n" +
           std::to_string(patient.kl) + "\t"},
      {"s&zapis&&&1001&20261208&08:00&&", ""},
      {"s&zapis2&&&1001&20261208&08:00&&0", ""},
      {"s&delrec&&&1001&20261208&08:00&", ""},
      {"s&delrec2&&&1001&20261208&08:00", ""},
      {"s&get_spec", "<table name=ci003>"},
      {"s&get_grup", "<table name=ci004>"},
      {"s&post_spec", "spec reload"},
      {"s&post_nomer", "nomer reload"},
      {"s&load_user", "user load"},
      {"s&adm_user&" + patient.fiol, "<table name=useradm>"},
      {"s&adm_polis&" + patient.npol, "<table name=polisadm>\r\n<field>kl;"},
      {"s&adm_info", "{\"version\":\"602\",\"base\":\"" + f.clinic.string() + "\",\"path\":\""},
      {"s&adm_sql&select kl as n from m1005 where kl=1", "<table name=sql>\r\n<field>n;</field>"},
      {"s&adm_log&system", "line\r\n"},
      {"s&adm_nomer&1&2", "<table name=nomer>\r\n<field>kw;dat;tim;kl;"},
  };
  // Each case spends two cycles: the first takes the queued reply, the second (with the idle reply
  // "&") carries its answer.
  for (const auto& c : cases) {
    f.server.QueueReply(c.reply);
    f.Cycle();
    const ServiceRequest next = f.Cycle();
    EXPECT_EQ(next.Text("sess"), "s") << c.reply;
    // If data is shorter than the prefix, substr returns all of it and the comparison fails as it
    // should.
    EXPECT_EQ(next.Text("data").substr(0, c.data_prefix.size()), c.data_prefix) << c.reply;
  }
  // None of the commands, not even the bookings, may leave an error status behind.
  EXPECT_EQ(f.key.Get("error"), "") << f.key.Get("error_msg");
}

TEST_F(ExchangeCycleTest, AFailingCommandAnswersErrorWithItsSession) {
  // log_odd is stored as a number, not text, so reading it as a log fails inside the command.
  f.key.WriteValue("log_odd", platform::ValueType::kNumber, "1");
  f.server.QueueReply("tok&adm_log&odd");
  f.server.SetIdleReply("&");
  f.Cycle();
  const ServiceRequest next = f.Cycle();
  // A failing command still answers, with "Error" and the session it came with, and records error
  // 11.
  EXPECT_EQ(next.Text("data"), "Error");
  EXPECT_EQ(next.Text("sess"), "tok");
  EXPECT_EQ(f.key.Get("error"), "11");
}

}  // namespace
}  // namespace vel
