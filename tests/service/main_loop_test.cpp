// The main loop (Timer1Timer) and the start and stop handlers of the service module.
#include <gtest/gtest.h>

#include <thread>

#include "core/cp1251_literal.h"
#include "core/error.h"
#include "support/loopback_http_server.h"
#include "support/service_fixture.h"

namespace vel {
namespace {

// Each search restarts one character past the previous match, so overlapping matches are counted
// too.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Unlike ExchangeCycleTest, nothing is started in SetUp; each test calls ServiceStart itself when
// it needs it.
class MainLoopTest : public ::testing::Test {
 protected:
  // Runs the main loop until the stand-in has answered `requests` requests, then stops the
  // service from another thread, as the control thread does.
  void RunUntil(std::size_t requests) {
    // The control thread waits at most 20 seconds, so the stop comes even if the server never sees
    // enough requests and the loop cannot hang the test.
    std::thread control([&] {
      f.server.WaitForRequests(requests, std::chrono::seconds(20));
      f.module->ServiceStop();
    });
    // Timer1Timer runs on this thread and returns only once the stop has ended the loop.
    f.module->Timer1Timer();
    control.join();
  }
  testing::ServiceFixture f;
};

TEST_F(MainLoopTest, StartResetsTheStatusValuesAndLoadsTheSettings) {
  // These values stand in for a previous run: error is reset by the start, while log_system and
  // service_stop must survive it.
  f.key.WriteString("error", "4");
  f.key.WriteString("log_system", "kept\r\n");
  f.key.WriteString("service_stop", "earlier");
  f.module->ServiceStart();
  EXPECT_EQ(f.key.Get("version"), "602");
  EXPECT_EQ(f.key.Get("error"), "");
  EXPECT_EQ(f.key.Get("error_msg"), "Не обнаружено"_cp1251s);
  // service_start takes the fixture clock's time in dd.mm.yyyy hh:mm:ss form.
  EXPECT_EQ(f.key.Get("service_start"), "08.12.2026 10:00:00");
  EXPECT_EQ(f.key.Get("service_path"), f.program.string() + "/");
  EXPECT_EQ(f.key.Get("log_system"), "kept\r\n");
  EXPECT_EQ(f.key.Get("service_stop"), "earlier");
  EXPECT_EQ(f.module->settings().Get("path"), f.clinic.string());
  EXPECT_EQ(f.module->settings().Get("id"), "1001");
  // ServiceStart leaves the cycle's reply data at "pong" and clears the stop request.
  EXPECT_EQ(f.module->cycle().ReplyData, "pong");
  EXPECT_EQ(f.module->stop_requested(), 0);
}

TEST_F(MainLoopTest, StartFailsOnASettingOfTheWrongType) {
  // A path stored as a number must stop the start with an error that names the setting.
  f.key.WriteValue("path", platform::ValueType::kNumber, "1");
  try {
    f.module->ServiceStart();
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'path'");
  }
}

TEST_F(MainLoopTest, StartFailsWhenTheStatusKeyCannotBeWritten) {
  // With every write refused, the start fails on 'version', the first status value it writes.
  f.key.RefuseAllWrites(true);
  try {
    f.module->ServiceStart();
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'version'");
  }
}

TEST_F(MainLoopTest, HealthyRunLogsGoAndEndInTheGlobalLogOnly) {
  f.server.SetIdleReply("&");
  f.module->ServiceStart();
  RunUntil(3);
  const std::string global = f.key.Get("log_global");
  // Each pass of the loop writes one Go and one End to the global log, and none to the system log.
  EXPECT_GE(Count(global, "] Go.\r\n"), 3u);
  EXPECT_EQ(Count(global, "] Go.\r\n"), Count(global, "] End.\r\n"));
  EXPECT_EQ(f.key.Get("log_system").find("Go."), std::string::npos);
  EXPECT_EQ(f.key.Get("query_time"), "08.12.2026 10:00:00");
  EXPECT_EQ(f.key.Get("service_stop"), "08.12.2026 10:00:00");
  // After the stop has ended the loop, the timer is left disabled.
  EXPECT_FALSE(f.module->timer1().enabled());
  EXPECT_EQ(f.key.Get("error"), "") << f.key.Get("error_msg");
}

TEST_F(MainLoopTest, DatabaseThatCannotBeOpenedLeavesTheServiceIdle) {
  // A path to a missing folder makes the database unopenable before any request is sent.
  f.key.WriteString("path", f.dir.File("no such folder"));
  f.module->ServiceStart();
  f.module->Timer1Timer();
  EXPECT_EQ(f.key.Get("critical_error"), "Проверьте путь к регистратуре и драйвер FoxPro"_cp1251s);
  EXPECT_EQ(f.key.Get("log_global"), "");
  EXPECT_EQ(f.key.Get("query_time"), "");
  // The service sets its stop request and disables the timer, staying idle rather than retrying.
  EXPECT_EQ(f.module->stop_requested(), 1);
  EXPECT_FALSE(f.module->timer1().enabled());
  EXPECT_TRUE(f.server.requests().empty());
}

TEST_F(MainLoopTest, FailedPassRecordsError4AndStopsTheExchangeUntilRestart) {
  f.module->ServiceStart();
  // Refusing query_out makes the pass fail after its request went out; the server has exactly one.
  f.key.RefuseWrites("query_out");
  f.module->Timer1Timer();
  EXPECT_EQ(f.key.Get("error"), "4");
  EXPECT_EQ(f.key.Get("error_msg"), "Ошибка выполнения основного цикла"_cp1251s);
  EXPECT_NE(f.key.Get("log_system").find("CRITICAL ERROR!\r\n"), std::string::npos);
  EXPECT_EQ(f.module->stop_requested(), 1);
  // The timer stays armed for one more run, which finds the stop request set.
  EXPECT_TRUE(f.module->timer1().enabled()) << "one more timer run is due";
  EXPECT_EQ(f.server.requests().size(), 1u);
  // The re-armed run prepares again but runs no cycle.
  f.key.WriteString("critical_error", "");
  f.module->Timer1Timer();
  // That run sends no request and writes no second Go, then disables the timer.
  EXPECT_EQ(f.server.requests().size(), 1u);
  EXPECT_EQ(Count(f.key.Get("log_global"), "Go."), 1u);
  EXPECT_FALSE(f.module->timer1().enabled());
  EXPECT_EQ(f.key.Get("critical_error"), "") << "the database opened again";
}

TEST_F(MainLoopTest, AFailureWhileHandlingAFailureLeavesTheHandler) {
  f.module->ServiceStart();
  f.key.RefuseWrites("query_out");
  // With log_system refused too, the handler's own logging fails and the Error leaves Timer1Timer.
  f.key.RefuseWrites("log_system");
  EXPECT_THROW(f.module->Timer1Timer(), Error);
  // The exception leaves the handler before it sets the stop request, so the flag stays 0.
  EXPECT_EQ(f.module->stop_requested(), 0) << "left before the flag was set";
}

TEST_F(MainLoopTest, ProxySettings) {
  struct Case {
    std::string proxy, port;
    std::string server;
    int expected_port;
    bool basic;
  };
  // No proxy gives no server, port 8080 and no basic authentication; a numeric port is used with
  // basic authentication on; a port that is not a number falls back to 8080 with basic off.
  const Case cases[] = {
      {"", "3128", "", 8080, false},
      {"proxy.local", "3128", "proxy.local", 3128, true},
      {"proxy.local", "abc", "proxy.local", 8080, false},
  };
  for (const auto& c : cases) {
    // Each case gets its own fixture, so one case's proxy cannot leak into the next.
    testing::ServiceFixture fixture;
    fixture.key.WriteString("proxy", c.proxy);
    fixture.key.WriteString("proxyport", c.port);
    fixture.key.WriteString("proxylogin", "user");
    fixture.key.WriteString("proxypass", "word");
    // The missing database ends Timer1Timer right after the proxy is set, before any exchange.
    fixture.key.WriteString("path", fixture.dir.File("none"));  // the loop itself is not wanted
    fixture.module->ServiceStart();
    fixture.module->Timer1Timer();
    const auto& proxy = fixture.module->client().proxy();
    EXPECT_EQ(proxy.server, c.server) << c.proxy << ":" << c.port;
    EXPECT_EQ(proxy.port, c.expected_port) << c.proxy << ":" << c.port;
    EXPECT_EQ(proxy.basic_authentication, c.basic) << c.proxy << ":" << c.port;
    if (!c.proxy.empty()) {
      EXPECT_EQ(proxy.user_name, "user");
      EXPECT_EQ(proxy.password, "word");
      // The settings keep the port text as written, even "abc", while the client got 8080.
      EXPECT_EQ(fixture.module->settings().Get("proxyport"), c.port);
    }
    // Setting up the proxy must leave the system log empty.
    EXPECT_EQ(fixture.key.Get("log_system"), "") << "no trace of the proxy step";
  }
}

TEST_F(MainLoopTest, StopDuringAStalledRequestEndsItAtOnce) {
  testing::LoopbackHttpServer silent([](testing::ServerConnection& connection) {
    // The server reads the request and then never answers.
    if (connection.ReadRequest()) connection.Stall();
  });
  f.key.WriteString("server", silent.Url());
  f.module->ServiceStart();
  f.module->client().set_timeouts(
      {std::chrono::milliseconds(80000), std::chrono::milliseconds(2000)});
  const auto started = std::chrono::steady_clock::now();
  std::thread control([&] {
    while (silent.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    f.module->ServiceStop();
  });
  f.module->Timer1Timer();
  control.join();
  // Far below the client's 80-second wait: the stop broke the request off.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
  EXPECT_NE(f.key.Get("log_system").find("GET ERROR"), std::string::npos);
  // The broken request logs GET ERROR but, because a stop is under way, sets no error status.
  EXPECT_EQ(f.key.Get("error"), "") << "no error status while stopping";
  EXPECT_EQ(Count(f.key.Get("log_global"), "End."), 1u) << "the cycle still finished";
  // query_out stays empty: no reply came, so there is nothing to answer.
  EXPECT_EQ(f.key.Get("query_out"), "");
  EXPECT_NE(f.key.Get("service_stop"), "");
}

// What had arrived of a reply when the stop broke the request off is dropped, not dispatched:
// no command runs from half a reply, and a huge one cannot hold the stop up.
TEST_F(MainLoopTest, StopDuringAReplyBodyDropsWhatHadArrived) {
  testing::LoopbackHttpServer halfway([](testing::ServerConnection& connection) {
    if (!connection.ReadRequest()) return;
    // The headers promise 1000 bytes but only the 13 bytes "tok&adm_info&" are sent before the
    // stall.
    connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\ntok&adm_info&");
    connection.Stall();
  });
  f.key.WriteString("server", halfway.Url());
  f.module->ServiceStart();
  std::thread control([&] {
    while (halfway.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the body's start is in
    f.module->ServiceStop();
  });
  f.module->Timer1Timer();
  control.join();
  EXPECT_NE(f.key.Get("log_system").find("GET ERROR"), std::string::npos);
  // No session was taken from the partial body, and query_out stays empty because adm_info never
  // ran.
  EXPECT_EQ(f.module->cycle().SessionValue, "");
  EXPECT_EQ(f.key.Get("query_out"), "") << "adm_info did not run";
  EXPECT_EQ(f.key.Get("error"), "");
}

TEST_F(MainLoopTest, ShutdownEndsTheLoopWithoutRecordingAStop) {
  f.server.SetIdleReply("&");
  f.module->ServiceStart();
  std::thread control([&] {
    // The shutdown comes after two requests, while the loop is running.
    f.server.WaitForRequests(2, std::chrono::seconds(20));
    f.module->SystemShutdown();
  });
  f.module->Timer1Timer();
  control.join();
  // A shutdown ends the loop and sets the stop request, but unlike ServiceStop it does not write
  // service_stop.
  EXPECT_EQ(f.key.Get("service_stop"), "");
  EXPECT_EQ(f.module->stop_requested(), 1);
}

}  // namespace
}  // namespace vel
