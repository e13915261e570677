// The real program, run as "vel_service run" against the stand-in booking server, stopped with
// the service manager's signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <thread>

#include "core/cp1251_literal.h"
#include "database/query.h"
#include "platform/process.h"
#include "platform/status_key.h"
#include "platform/system.h"
#include "standin/booking_standin.h"
#include "support/clinic_fixture.h"
#include "support/clinic_tables.h"
#include "support/held_store_lock.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace vel {
namespace {

using namespace std::chrono_literals;

// The form posts the stand-in received, without the downloads.
std::vector<standin::ServiceRequest> Posts(const standin::BookingStandin& server) {
  // Only POST requests are kept, in arrival order; the GET requests for downloads are dropped.
  std::vector<standin::ServiceRequest> posts;
  for (auto& request : server.requests()) {
    if (request.method == "POST") posts.push_back(std::move(request));
  }
  return posts;
}

// Polls until `done` holds; false after `timeout`.
template <class F>
bool Eventually(F done, std::chrono::milliseconds timeout = 20s) {
  // done is checked before any sleep, so a condition that already holds returns at once; after
  // that it polls every 20 ms until the deadline has passed.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class ServiceProcessTest : public ::testing::Test {
 protected:
  ServiceProcessTest() {
    // The program is copied into a folder of its own, so service_path and the self-update act on
    // that copy, not on the build output.
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(clinic);
    std::filesystem::create_directories(stubs);
    std::filesystem::copy_file(testing::BinaryDir() / "vel_service", program / "vel_service");
    today = platform::MakeSystemClock()->Now().DatePart();
    testing::CreateSampleClinic(clinic.string(), today, 60, 12000);
    // The service manager of the scripts: a stub that records how it was called.
    testing::WriteFileBytes(stubs / "systemctl",
                            "#!/bin/sh\necho \"$*\" >> '" + calls.string() + "'\n");
    // The sleep stub returns at once, so scripts that sleep do not slow the tests.
    testing::WriteFileBytes(stubs / "sleep", "#!/bin/sh\nexit 0\n");
    for (const char* stub : {"systemctl", "sleep"}) {
      // owner_all makes both stubs executable.
      std::filesystem::permissions(stubs / stub, std::filesystem::perms::owner_all);
    }
    auto key = platform::OpenStatusKey(store);
    key->WriteString("path", clinic.string());
    key->WriteString("id", "77");
    // The password holds a space; StartsCyclesAndStopsCleanly shows it reaching the target as
    // written.
    key->WriteString("pass", "p w");
    key->WriteString("server", server.Url());
    // Requests and downloads both go to the test's own server.
    key->WriteString("update_server", server.Url());
  }

  void Start() {
    const std::string path = platform::GetEnvironment("PATH").value_or("/usr/bin:/bin");
    // The stub folder comes first in PATH; the empty INVOCATION_ID and NOTIFY_SOCKET go with the
    // explicit "run" command, and all output goes to the output file.
    process = platform::StartChildProcess({(program / "vel_service").string(), "run"},
                                          {{"VELSERVER2_STORE", store},
                                           {"PATH", stubs.string() + ":" + path},
                                           {"INVOCATION_ID", ""},
                                           {"NOTIFY_SOCKET", ""}},
                                          output.string());
  }
  // RequestStop asks the process to end, as the service manager's stop does; -1 means it had not
  // ended within 20 seconds.
  int Stop() {
    process->RequestStop();
    const auto code = process->Wait(20s);
    return code.value_or(-1);
  }
  std::string Value(const std::string& name) {
    // The store is opened afresh on each read, so the value is whatever the process last
    // committed.
    return platform::OpenStatusKey(store)->ReadString(name);
  }

  testing::TempDir dir;
  std::filesystem::path program = dir.path() / "program";
  std::filesystem::path clinic = dir.path() / "clinic";
  std::filesystem::path stubs = dir.path() / "stubs";
  std::filesystem::path calls = dir.path() / "systemctl.log";
  std::filesystem::path output = dir.path() / "output.log";
  std::string store = dir.File("status.db");
  Date today;
  standin::BookingStandin server;
  std::unique_ptr<platform::ChildProcess> process;
};

TEST_F(ServiceProcessTest, StartsCyclesAndStopsCleanly) {
  server.SetIdleReply("&");
  Start();
  ASSERT_TRUE(server.WaitForRequests(2, 20s)) << testing::ReadFileBytes(output);
  EXPECT_EQ(Stop(), 0) << testing::ReadFileBytes(output);
  EXPECT_EQ(Value("version"), "602");
  EXPECT_EQ(Value("service_path"), program.string() + "/");
  EXPECT_EQ(Value("critical_error"), "Не обнаружено"_cp1251s);
  EXPECT_NE(Value("service_stop"), "");
  EXPECT_NE(Value("log_global").find("] Go.\r\n"), std::string::npos);
  const auto first = server.requests().front();
  EXPECT_EQ(first.target, "/medic/server.php?id=77&pass=p w");
  EXPECT_EQ(first.FieldNames(),
            (std::vector<std::string>{"version", "soft", "spec", "nomer", "busynom"}));
}

TEST_F(ServiceProcessTest, BookingRoundTripReachesTheTableFile) {
  // A free slot and a patient of the clinic, found before the service starts.
  testing::ClinicFixture look;
  look.ado.SetConnectionString(db::ClinicConnectionString(clinic.string()));
  look.ado.Open();
  // A free slot: a time is set, no patient (kl below 1, empty fiol), dated 1 to 15 days ahead,
  // with a '2' in ist_zap.
  look.sql.SetText(
      "select dtoc(dat,1) as day,tim,kw FROM m2401 where trim(tim)<>'' and dat>=DATE()+1 and "
      "dat<=DATE()+15 and kl<1 and allt(fiol)='' and ist_zap like '%2%'");
  look.sql.Open();
  ASSERT_GT(look.sql.RecordCount(), 0);
  const std::string day = look.sql.FieldTextByName("day");
  const std::string time = look.sql.FieldTextByName("tim");
  const std::string kw = look.sql.FieldTextByName("kw");
  look.sql.SetText("select kl from m1005 where npol<>''");
  look.sql.Open();
  const std::string kl = look.sql.FieldTextByName("kl");
  // The connection is closed before the service starts and opened again only after the service has
  // stopped.
  look.ado.Close();

  server.QueueReply("tok&zapis&&&" + kw + "&" + day + "&" + time + "&&" + kl);
  server.SetIdleReply("&");
  Start();
  ASSERT_TRUE(server.WaitForRequests(3, 20s)) << testing::ReadFileBytes(output);
  EXPECT_EQ(Stop(), 0);
  // The second request is the one that carries the answer to the queued zapis.
  const auto answer = server.requests()[1];
  EXPECT_EQ(answer.Text("sess"), "tok");
  EXPECT_EQ(answer.Text("data"), "ok") << Value("log_zapis");
  EXPECT_EQ(Value("record_cnt"), "1");

  look.ado.Open();
  look.sql.SetText("select kl,fiol,phone,tel from m2401 where DTOC(dat,1)+tim+str(kw,5)='" + day +
                   time + std::string(5 - std::min<std::size_t>(5, kw.size()), ' ') + kw + "'");
  look.sql.Open();
  ASSERT_EQ(look.sql.RecordCount(), 1);
  EXPECT_EQ(look.sql.FieldTextByName("kl"), kl);
  // The booking wrote the patient's kl, a phone field beginning "OVRA", tel "2" and a name with a
  // space into the slot's record.
  EXPECT_EQ(look.sql.FieldTextByName("phone").substr(0, 4), "OVRA");
  EXPECT_EQ(look.sql.FieldTextByName("tel"), "2");
  EXPECT_NE(look.sql.FieldTextByName("fiol").find(' '), std::string::npos);
}

TEST_F(ServiceProcessTest, StopDuringAStalledRequestEndsAtOnce) {
  testing::LoopbackHttpServer silent([](testing::ServerConnection& connection) {
    if (connection.ReadRequest()) connection.Stall();
  });
  platform::OpenStatusKey(store)->WriteString("server", silent.Url());
  Start();
  ASSERT_TRUE(Eventually([&] { return !silent.requests().empty(); }));
  const auto stop_sent = std::chrono::steady_clock::now();
  EXPECT_EQ(Stop(), 0);
  // Far below the client's 80-second read time-out: the stop broke the request off.
  EXPECT_LT(std::chrono::steady_clock::now() - stop_sent, 10s);
  EXPECT_NE(Value("service_stop"), "");
  EXPECT_NE(Value("log_system").find("GET ERROR"), std::string::npos);
  EXPECT_EQ(Value("error"), "");
}

TEST_F(ServiceProcessTest, MissingDatabaseLeavesTheServiceIdle) {
  platform::OpenStatusKey(store)->WriteString("path", dir.File("no clinic here"));
  Start();
  ASSERT_TRUE(Eventually([&] {
    // The test waits for the critical error rather than a request count, since no request will
    // ever come.
    return Value("critical_error") == "Проверьте путь к регистратуре и драйвер FoxPro"_cp1251s;
  })) << testing::ReadFileBytes(output);
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(Value("log_global"), "");
  EXPECT_EQ(Value("query_time"), "");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ServiceProcessTest, RemoteRestartRunsItsScriptOutsideTheService) {
  server.QueueReply("t&adm_restart");
  server.SetIdleReply("&");
  Start();
  ASSERT_TRUE(server.WaitForRequests(2, 20s));
  // The first line in the stub's log shows that the restart script has started.
  ASSERT_TRUE(Eventually([&] { return testing::ReadFileBytes(calls).size() > 0; }));
  EXPECT_EQ(Stop(), 0);
  // The answer names the restart script in the program's folder.
  EXPECT_EQ(server.requests()[1].Text("data"), "restart... " + (program / "restart.sh").string());
  EXPECT_TRUE(Eventually([&] {
    // The script's stop and start of the service reach the stub after the process itself was
    // stopped, so the script runs on outside the service.
    return testing::ReadFileBytes(calls) == "stop ZezUvozizo2\nstart ZezUvozizo2\n";
  })) << testing::ReadFileBytes(calls);
}

TEST_F(ServiceProcessTest, SelfUpdateReplacesTheProgramFile) {
  std::string program_file(100001, 'p');
  // The header is split into two literals because a \x escape goes on through every hex digit that
  // follows it, and 'E' and 'F' are hex digits.
  program_file.replace(0, 4,
                       "\x7F"
                       "ELF");
  server.SetDownload(program_file);
  server.QueueReply("t&adm_update");
  server.SetIdleReply("&");
  Start();
  ASSERT_TRUE(Eventually([&] { return Posts(server).size() >= 2; }));
  // The answer reports the size of the download, 100001 bytes.
  EXPECT_EQ(Posts(server)[1].Text("data"), "start load file create load... Size:100001");
  ASSERT_TRUE(Eventually([&] {
    return testing::ReadFileBytes(calls) == "stop ZezUvozizo2\nstart ZezUvozizo2\n";
  })) << testing::ReadFileBytes(calls);
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(testing::ReadFileBytes(program / "vel_service"), program_file);
  // After the restart the program file holds the downloaded bytes and the temporary new file is
  // gone.
  EXPECT_FALSE(std::filesystem::exists(program / "vel_servicenew"));
  const auto requests = server.requests();
  const auto get = std::find_if(requests.begin(), requests.end(),
                                [](const auto& r) { return r.method == "GET"; });
  ASSERT_NE(get, requests.end());
  // The download is fetched with a GET whose target begins with the archive path, followed by a
  // query string.
  EXPECT_EQ(get->target.rfind("/upload/vel_service.zip?", 0), 0u);
}

TEST_F(ServiceProcessTest, AnUpdateThatIsNoProgramIsRefused) {
  // 150000 bytes of 'x' lack the program header the first update test starts its file with.
  server.SetDownload(std::string(150000, 'x'));
  server.QueueReply("t&adm_update");
  server.SetIdleReply("&");
  Start();
  ASSERT_TRUE(Eventually([&] { return Posts(server).size() >= 2; }));
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(Posts(server)[1].Text("data"), "file load error");
  EXPECT_FALSE(std::filesystem::exists(program / "vel_servicenew"));
  // Neither the new program file nor serv.sh is left behind.
  EXPECT_FALSE(std::filesystem::exists(program / "serv.sh"));
}

TEST_F(ServiceProcessTest, AStartThatFailsLeavesTheServiceStopped) {
  platform::OpenStatusKey(store)->WriteValue("path", platform::ValueType::kNumber, "1");
  Start();
  // No stop is asked for: a failed start must end the process by itself.
  const auto code = process->Wait(20s);
  ASSERT_TRUE(code.has_value()) << "the process must end by itself";
  EXPECT_EQ(*code, 1);
  // The reason for the failure reaches the output, prefixed with the unit name.
  EXPECT_NE(testing::ReadFileBytes(output).find(
                "ZezUvozizo2: Service failed on start: Invalid data type for 'path'"),
            std::string::npos)
      << testing::ReadFileBytes(output);
  EXPECT_TRUE(server.requests().empty());
}

// Started by systemd (no switch, an invocation id in the environment), the program runs as the
// service and reports its readiness and its stop on the notify socket. A small Python listener
// plays systemd's side of that socket.
TEST_F(ServiceProcessTest, UnderTheServiceManagerItReportsReadyAndStopping) {
  const std::string socket_path = dir.File("notify.sock");
  const std::string received = dir.File("notify.log");
  const std::string listener_script =
      "import socket,sys\n"
      "s=socket.socket(socket.AF_UNIX,socket.SOCK_DGRAM)\n"
      "s.bind(sys.argv[1])\n"
      "open(sys.argv[1]+'.ready','w').close()\n"
      "out=open(sys.argv[2],'w')\n"
      "for _ in range(2):\n"
      "    out.write(s.recv(4096).decode()+'\\n'); out.flush()\n";
  testing::WriteFileBytes(dir.path() / "listener.py", listener_script);
  auto listener = platform::StartChildProcess(
      {"/usr/bin/python3", dir.File("listener.py"), socket_path, received}, {},
      dir.File("listener.out"));
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(socket_path + ".ready"); }));
  server.SetIdleReply("&");
  const std::string path = platform::GetEnvironment("PATH").value_or("/usr/bin:/bin");
  // No command switch and a non-empty INVOCATION_ID make the program run as the service under the
  // manager.
  process = platform::StartChildProcess({(program / "vel_service").string()},
                                        {{"VELSERVER2_STORE", store},
                                         {"INVOCATION_ID", "0123456789abcdef"},
                                         {"NOTIFY_SOCKET", socket_path},
                                         {"PATH", path}},
                                        output.string());
  // READY=1 comes first, before the stop.
  ASSERT_TRUE(Eventually([&] { return testing::ReadFileBytes(received) == "READY=1\n"; }))
      << testing::ReadFileBytes(output);
  ASSERT_TRUE(server.WaitForRequests(1, 20s));
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(
      Eventually([&] { return testing::ReadFileBytes(received) == "READY=1\nSTOPPING=1\n"; }));
  // The listener ends once it has had its two messages.
  EXPECT_TRUE(listener->Wait(5s).has_value());
}

// How long the program takes from the stop request to its end.
std::chrono::milliseconds TimeToStop(platform::ChildProcess& process, int& code) {
  const auto asked = std::chrono::steady_clock::now();
  process.RequestStop();
  // code is -1 if the process had not ended within 60 seconds.
  code = process.Wait(60s).value_or(-1);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               asked);
}

// The stop arrives while a reply near the largest taken streams in: what arrived of it is not
// worked on, so the process ends within the service manager's 2 s and records the stop.
TEST_F(ServiceProcessTest, AStopDuringALargeReplyEndsTheProcessAtOnce) {
  std::atomic<std::uint64_t> sent{0};
  testing::LoopbackHttpServer endless([&](testing::ServerConnection& connection) {
    if (!connection.ReadRequest()) return;
    // Just under the largest command reply taken, and never finished.
    connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\ntok&");
    const std::string piece(64 << 10, 'x');
    while (sent.load() + piece.size() < 1000000 && connection.Send(piece)) sent += piece.size();
    connection.Stall();
  });
  platform::OpenStatusKey(store)->WriteString("server", endless.Url());
  Start();
  // 900 << 10 is 921600 bytes; 14 pieces give 917504, so the wait ends after the 15th.
  ASSERT_TRUE(Eventually([&] { return sent.load() > (900u << 10); }, 60s))
      << testing::ReadFileBytes(output);
  int code = -1;
  const auto took = TimeToStop(*process, code);
  // The stop time is printed for the test log.
  std::cout << "stop during a large reply: " << took.count() << " ms\n";
  EXPECT_EQ(code, 0) << testing::ReadFileBytes(output);
  EXPECT_LT(took, 2s);
  EXPECT_NE(Value("service_stop"), "");
}

// Another program holds the status store's write lock when the stop comes and lets go of it
// shortly after: the process ends promptly and "service_stop" still reaches the store.
TEST_F(ServiceProcessTest, AStopWhileTheStoreIsLockedEndsPromptlyAndRecordsTheStop) {
  server.SetIdleReply("&");
  Start();
  ASSERT_TRUE(server.WaitForRequests(3, 20s)) << testing::ReadFileBytes(output);
  const std::string started = Value("service_start");
  // The lock stays held while the service keeps cycling and its commits fail.
  testing::HeldStoreLock lock(store);
  std::this_thread::sleep_for(1500ms);  // the service's commits fail meanwhile
  std::thread release([&] {
    // The lock is given back 300 ms into the stop, while the process is ending.
    std::this_thread::sleep_for(300ms);
    lock.Release();
  });
  int code = -1;
  const auto took = TimeToStop(*process, code);
  release.join();
  std::cout << "stop with the store locked: " << took.count() << " ms\n";
  EXPECT_EQ(code, 0) << testing::ReadFileBytes(output);
  EXPECT_LT(took, 5s);
  EXPECT_NE(Value("service_stop"), "");
  // service_start is unchanged, so the stop recorded service_stop without writing a new start.
  EXPECT_EQ(Value("service_start"), started);
}

// The lock is never let go: nothing can be recorded, but the stop is not held up by it (it
// waited out one busy time-out per write, 39 s in all). The bound is loose for loaded test
// machines; the program itself waits at most 1 s for the lock.
TEST_F(ServiceProcessTest, AStopWhileTheStoreStaysLockedStillEndsPromptly) {
  server.SetIdleReply("&");
  Start();
  ASSERT_TRUE(server.WaitForRequests(3, 20s)) << testing::ReadFileBytes(output);
  // The lock is held for the rest of the test, so no write of the service can commit.
  testing::HeldStoreLock lock(store);
  std::this_thread::sleep_for(1500ms);
  int code = -1;
  const auto took = TimeToStop(*process, code);
  std::cout << "stop with the store locked throughout: " << took.count() << " ms\n";
  EXPECT_EQ(code, 0) << testing::ReadFileBytes(output);
  // The process must still end within 5 seconds and with exit code 0, even though nothing reached
  // the store.
  EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace vel
