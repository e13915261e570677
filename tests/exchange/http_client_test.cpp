/*
 * Drives HttpClient against a loopback server that records every request and answers with scripted
 * bytes. The tests check the exact request bytes, sent directly and through a proxy, how replies
 * of each framing are read, when a connection is kept for the next call, and which error kind and
 * message each failure raises. FailureOf and ProtocolFailureOf turn a thrown error into a value
 * the test can inspect. RecordingSocket is injected through the client's socket factory to observe
 * write sizes, and WaitForRequests lets one thread act only once the server holds the request.
 * Each test builds its own server and client, so tests share no state.
 */
#include "exchange/http_client.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "exchange/transport_error.h"
#include "support/loopback_http_server.h"

namespace vel::exchange {
namespace {

using std::chrono::milliseconds;
using testing::AfterReply;
using testing::AnswerEach;
using testing::AnswerThenStall;
using testing::LoopbackHttpServer;
using testing::ServerConnection;

// The fixed creation time determines the multipart boundary, so every body built from it is
// byte-for-byte predictable.
const DateTime kCreated = DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42});
// A minimal HTTP/1.1 reply whose two-byte body is framed by Content-Length; with no Connection
// header, the reuse test shows GETs may keep its connection.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Two-field form used wherever the content does not matter; each call yields an identical body, so
// tests can compare it with what the server captured.
MultipartForm ExampleForm() {
  MultipartForm form(kCreated);
  form.AddField("version", "602");
  form.AddField("data", "pong");
  return form;
}

// Whatever a call threw, as a TransportError copy (nullopt when it succeeded).
template <typename Call>
std::optional<TransportError> FailureOf(Call call) {
  try {
    call();
  } catch (const TransportError& e) {
    return e;
  }
  return std::nullopt;
}

// Like FailureOf, but catches only HttpProtocolError, the failing-status error; any other
// exception escapes and fails the test.
template <typename Call>
std::optional<HttpProtocolError> ProtocolFailureOf(Call call) {
  try {
    call();
  } catch (const HttpProtocolError& e) {
    return e;
  }
  return std::nullopt;
}

// Wraps a real socket and records the size of every write handed to it.
class RecordingSocket final : public platform::Socket {
 public:
  // The write log is shared so the test can still read it after the client has taken ownership of
  // the socket.
  explicit RecordingSocket(std::shared_ptr<std::vector<std::size_t>> writes)
      : inner_(platform::MakeTcpSocket()), writes_(std::move(writes)) {}
  void Connect(const std::string& host, std::uint16_t port) override {
    inner_->Connect(host, port);
  }
  // Records the size of each call before forwarding it, so the log shows how the client split its
  // output into writes, not how the network split it.
  void SendAll(std::string_view bytes, milliseconds timeout) override {
    writes_->push_back(bytes.size());
    inner_->SendAll(bytes, timeout);
  }
  platform::Received Receive(std::span<char> buffer, milliseconds timeout) override {
    return inner_->Receive(buffer, timeout);
  }
  bool StillOpen() override { return inner_->StillOpen(); }
  void Shutdown() noexcept override { inner_->Shutdown(); }

 private:
  std::unique_ptr<platform::Socket> inner_;
  std::shared_ptr<std::vector<std::size_t>> writes_;
};

// A direct POST goes out as HTTP/1.0 with its headers in this fixed order. The Content-Type
// boundary has eight hyphens, while each delimiter line in the body adds two more. 191 is the
// length of ExampleForm's body.
TEST(HttpClient, PostFormSendsExactlyTheseBytes) {
  LoopbackHttpServer server(AnswerEach(kOk, AfterReply::kClose));
  HttpClient client;
  EXPECT_EQ(client.PostForm(server.Url("/medic/server.php?id=12&pass=abc"), ExampleForm()), "ok");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].raw(),
            "POST /medic/server.php?id=12&pass=abc HTTP/1.0\r\n"
            "Connection: keep-alive\r\n"
            "Content-Type: multipart/form-data; boundary=--------120826210507042\r\n"
            "Content-Length: 191\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) +
                "\r\n"
                "Accept: text/html, */*\r\n"
                "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                "\r\n" +
                ExampleForm().Body());
}

// Spaces and bytes above 0x7F in the query are not percent-encoded; the request line carries them
// exactly as they appear in the URL.
TEST(HttpClient, IdAndPassGoIntoTheRequestLineAsStored) {
  LoopbackHttpServer server(AnswerEach(kOk, AfterReply::kClose));
  HttpClient client;
  client.PostForm(server.Url("/medic/server.php?id=12 3&pass=\xCF\xE0 \xF0\xEE\xEB\xFC"),
                  ExampleForm());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].request_line,
            "POST /medic/server.php?id=12 3&pass=\xCF\xE0 \xF0\xEE\xEB\xFC HTTP/1.0");
}

TEST(HttpClient, ThroughAProxyTheRequestCarriesTheAbsoluteAddressAndCredentials) {
  // The loopback server stands in for the proxy: it sees what a proxy would see.
  LoopbackHttpServer proxy(AnswerEach(kOk, AfterReply::kClose));
  HttpClient client;
  client.set_proxy(ProxySettings{"127.0.0.1", proxy.port(), "user", "pw", true});
  client.PostForm("http://booking.example/medic/server.php?id=1&pass=2", ExampleForm());
  // User and password are now empty while the last member stays true; the later GET still carries
  // a Proxy-Authorization header.
  client.set_proxy(ProxySettings{"127.0.0.1", proxy.port(), "", "", true});
  client.DownloadFile("http://update.example:8081/upload/vel_service.zip?42");

  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Through a proxy the request line carries the absolute URL, with the default port 80 written
  // out even though the URL had none.
  EXPECT_EQ(requests[0].request_line,
            "POST http://booking.example:80/medic/server.php?id=1&pass=2 HTTP/1.0");
  // A proxied POST lists the body headers first, uses Proxy-Connection where a direct request uses
  // Connection, and ends with Proxy-Authorization.
  EXPECT_EQ(requests[0].HeaderNames(),
            (std::vector<std::string>{"Content-Type", "Content-Length", "Proxy-Connection", "Host",
                                      "Accept", "User-Agent", "Proxy-Authorization"}));
  // Host names the target rather than the proxy, and leaves the default port off even though the
  // request line spells it out.
  EXPECT_EQ(requests[0].Header("Host"), "booking.example");
  EXPECT_EQ(requests[0].Header("Proxy-Connection"), "keep-alive");
  // Basic credentials built from the user and password set for the first call.
  EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "Basic dXNlcjpwdw==");
  EXPECT_EQ(requests[0].body, ExampleForm().Body());

  // The proxied GET uses HTTP/1.1 and keeps the explicit port 8081 in both the request line and
  // Host.
  EXPECT_EQ(requests[1].head,
            "GET http://update.example:8081/upload/vel_service.zip?42 HTTP/1.1\r\n"
            "Proxy-Connection: keep-alive\r\n"
            "Host: update.example:8081\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "Proxy-Authorization: Basic Og==\r\n"
            "\r\n");
}

// Unlike a POST, a GET goes out as HTTP/1.1 and carries neither Content-Type nor Content-Length.
TEST(HttpClient, DirectGetHasNoBodyHeaders) {
  LoopbackHttpServer server(AnswerEach(kOk));
  HttpClient client;
  EXPECT_EQ(client.DownloadFile(server.Url("/upload/vel_service.zip?7")), "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].head,
            "GET /upload/vel_service.zip?7 HTTP/1.1\r\n"
            "Connection: keep-alive\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) +
                "\r\n"
                "Accept: text/html, */*\r\n"
                "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                "\r\n");
}

// The header block goes out in one write, then the body in 64000-byte pieces. With its part
// header, trailing CRLF and closing line, the 200000-byte field makes a 200106-byte body, so the
// pieces are 64000, 64000, 64000 and 8106.
TEST(HttpClient, LargeBodyGoesOutIn64000BytePiecesAndArrivesWhole) {
  LoopbackHttpServer server(AnswerEach(kOk, AfterReply::kClose));
  auto writes = std::make_shared<std::vector<std::size_t>>();
  HttpClient client([writes] { return std::make_unique<RecordingSocket>(writes); });
  MultipartForm form(kCreated);
  std::string big(200000, '\0');
  // Fills the field with varied byte values starting at NUL, so any corruption or reordering
  // across piece boundaries shows in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  form.AddField("nomer", big);
  const std::string body = form.Body();
  ASSERT_EQ(client.PostForm(server.Url("/p"), form), "ok");

  ASSERT_EQ(server.requests().size(), 1u);
  const auto request = server.requests()[0];
  // Byte equality on the server side proves the pieces were reassembled in order.
  EXPECT_EQ(request.body, body);
  // The header block in one write, then the body in pieces of at most 64000 bytes.
  const std::vector<std::size_t> expected{request.head.size(), 64000, 64000, 64000,
                                          body.size() - 3 * 64000};
  EXPECT_EQ(*writes, expected);
}

// Each reply framing is answered to both a POST and a GET on the same client, so the body must be
// read correctly whether or not the connection is reused afterwards.
TEST(HttpClient, ReplyShapesOverARealConnection) {
  struct Case {
    const char* name;
    std::string reply;
    AfterReply after;
    std::string body;
  };
  // A 100 Continue interim reply is skipped and the final 200 is read. A 204 yields an empty body
  // without any length header. With Content-Length 50 but only nine bytes before the close, the
  // client hands back what arrived instead of failing.
  const Case cases[] = {
      {"content length", kOk, AfterReply::kKeepOpen, "ok"},
      {"status 204", "HTTP/1.1 204 No Content\r\n\r\n", AfterReply::kKeepOpen, ""},
      {"length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", AfterReply::kKeepOpen, ""},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       AfterReply::kKeepOpen, "abc"},
      {"until close", "HTTP/1.0 200 OK\r\n\r\nread\r\nto the end", AfterReply::kClose,
       "read\r\nto the end"},
      {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\n" + kOk, AfterReply::kKeepOpen, "ok"},
      {"cut short by close", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nonly this",
       AfterReply::kClose, "only this"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server(AnswerEach(c.reply, c.after));
    HttpClient client;
    // Generous time-outs, so a case can fail only by misreading the framing, never by slowness.
    client.set_timeouts(ReplyTimeouts{milliseconds(20000), milliseconds(2000)});
    EXPECT_EQ(client.PostForm(server.Url("/p"), ExampleForm()), c.body);
    EXPECT_EQ(client.DownloadFile(server.Url("/g")), c.body);
  }
}

// Counts server connections after a sequence of calls. A GET reuses a connection only when the
// previous reply allowed keeping it, while each POST opens a fresh one.
TEST(HttpClient, ConnectionsAreReusedForGetOnlyWhenKeptOpen) {
  const std::string keep_alive =
      "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok";
  const std::string close = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok";
  const std::string plain_10 = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
  const std::string proxy_keep =
      "HTTP/1.0 200 OK\r\nProxy-Connection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok";
  struct Case {
    const char* name;
    std::string reply;
    std::string calls;  // P = PostForm, G = DownloadFile
    int connections;
  };
  // For example, "PGP" with keep-alive replies: the first POST opens connection 1, the GET reuses
  // it, and the second POST opens connection 2, giving 2.
  const Case cases[] = {
      {"GETs share a connection without Connection header", kOk, "GGG", 1},
      {"GETs after Connection: close", close, "GGG", 3},
      {"every POST on a new connection", keep_alive, "PPP", 3},
      {"a GET reuses a POST's kept connection, the next POST does not", keep_alive, "PGP", 2},
      {"after HTTP/1.0 POST without keep-alive nothing is kept", plain_10, "PG", 2},
      {"Proxy-Connection keep-alive keeps a POST's connection", proxy_keep, "PG", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server(AnswerEach(c.reply));
    HttpClient client;
    for (const char call : c.calls) {
      if (call == 'P') {
        EXPECT_EQ(client.PostForm(server.Url("/p"), ExampleForm()), "ok");
      } else {
        EXPECT_EQ(client.DownloadFile(server.Url("/g")), "ok");
      }
    }
    EXPECT_EQ(server.connections(), c.connections);
    EXPECT_EQ(server.requests().size(), c.calls.size());
  }
}

// The second GET targets another port, so the kept connection does not fit and a new one opens;
// the third GET reuses that one, leaving the second server with a single connection.
TEST(HttpClient, GetDoesNotReuseAConnectionToAnotherPlace) {
  LoopbackHttpServer first(AnswerEach(kOk));
  LoopbackHttpServer second(AnswerEach(kOk));
  HttpClient client;
  client.DownloadFile(first.Url("/a"));
  client.DownloadFile(second.Url("/b"));
  client.DownloadFile(second.Url("/c"));
  EXPECT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(second.requests().size(), 2u);
  EXPECT_EQ(second.connections(), 1);
}

// The server closes the first connection right after its reply. The promise holds the second GET
// until that close has happened, so the client must notice its kept connection is dead and open a
// new one instead of failing.
TEST(HttpClient, GetOpensANewConnectionWhenTheServerClosedTheKeptOne) {
  std::promise<void> closed;
  LoopbackHttpServer server([&closed, first = true](ServerConnection& connection) mutable {
    // Only the first connection closes after replying; any later connection answers every request
    // it reads.
    const bool is_first = std::exchange(first, false);
    while (connection.ReadRequest()) {
      connection.Send(kOk);
      if (is_first) {
        connection.Close();
        closed.set_value();
        return;
      }
    }
  });
  HttpClient client;
  EXPECT_EQ(client.DownloadFile(server.Url("/a")), "ok");
  closed.get_future().wait();
  EXPECT_EQ(client.DownloadFile(server.Url("/b")), "ok");
  EXPECT_EQ(server.connections(), 2);
}

// The 404 is raised as HttpProtocolError whose message is the status line. The 21-byte body is
// kept apart in reply_body, and received() stays empty.
TEST(HttpClient, FailingStatusCarriesCodeLineAndBody) {
  LoopbackHttpServer server(
      AnswerEach("HTTP/1.1 404 Not Found\r\nContent-Length: 21\r\n\r\nno such script here\r\n"));
  HttpClient client;
  const auto failure = ProtocolFailureOf([&] { client.PostForm(server.Url("/x"), ExampleForm()); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), "EIdHTTPProtocolException");
  EXPECT_EQ(std::string(failure->what()), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(failure->status_code(), 404);
  EXPECT_EQ(failure->reply_body(), "no such script here\r\n");
  EXPECT_EQ(failure->received(), "");
}

// A 302 with a Location header is treated like any failing status, for POST and GET alike, and the
// target server is never contacted.
TEST(HttpClient, RedirectIsAFailureAndIsNotFollowed) {
  LoopbackHttpServer target(AnswerEach(kOk));
  LoopbackHttpServer server(AnswerEach("HTTP/1.1 302 Found\r\nLocation: " + target.Url("/t") +
                                       "\r\nContent-Length: 0\r\n\r\n"));
  HttpClient client;
  for (int i = 0; i < 2; ++i) {
    const auto failure = ProtocolFailureOf([&] {
      i == 0 ? client.PostForm(server.Url("/x"), ExampleForm())
             : client.DownloadFile(server.Url("/x"));
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status_code(), 302);
    EXPECT_EQ(std::string(failure->what()), "HTTP/1.1 302 Found");
  }
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(target.connections(), 0);
}

// Each failing server behaviour is tried with a POST and then a GET on the same client; both must
// map the fault to the same kind and message.
TEST(HttpClient, TransportFailureKindsAndMessages) {
  struct Case {
    const char* name;
    LoopbackHttpServer::Handler handler;
    const char* kind;
    const char* message;
  };
  // A 20000-character header line exceeds the client's line limit. A handler that only reads the
  // request closes the connection before any status line. Stall keeps the connection open but
  // silent past the 300 ms read time-out.
  const Case cases[] = {
      {"over-long header line",
       AnswerEach("HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'x') + "\r\n\r\n"),
       "EIdReadLnMaxLineLengthExceeded", "Max line length exceeded."},
      {"closed before the status line",
       [](ServerConnection& connection) { connection.ReadRequest(); }, "EIdConnClosedGracefully",
       "Connection Closed Gracefully."},
      {"silent server",
       [](ServerConnection& connection) {
         connection.ReadRequest();
         connection.Stall();
       },
       "EIdReadTimeout", "Read Timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server(c.handler);
    HttpClient client;
    client.set_timeouts(ReplyTimeouts{milliseconds(300), milliseconds(100)});
    for (const bool post : {true, false}) {
      const auto failure = FailureOf([&] {
        post ? client.PostForm(server.Url("/x"), ExampleForm())
             : client.DownloadFile(server.Url("/x"));
      });
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->kind(), c.kind);
      EXPECT_EQ(std::string(failure->what()), c.message);
      EXPECT_EQ(failure->received(), "");
    }
  }
}

// The body is 9 + 1572864 = 1572873 bytes. A POST refuses it against the 1048576-byte command
// limit, while a download accepts it.
TEST(HttpClient, CommandRepliesAndDownloadsHaveTheirOwnLimits) {
  // Over the 1 MiB of a command reply, well within the 64 MiB of a download.
  const std::string body = "S1&nomer&" + std::string(1536 * 1024, 'x');
  LoopbackHttpServer server(AnswerEach(
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  HttpClient client;
  const auto refused = FailureOf([&] { client.PostForm(server.Url("/p"), ExampleForm()); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind(), "EIdReplyTooLarge");
  EXPECT_EQ(std::string(refused->what()), "Reply too large: more than 1048576 bytes.");
  EXPECT_EQ(refused->received(), "");

  EXPECT_EQ(client.DownloadFile(server.Url("/g")), body);
  // Two connections: the refused POST's and the download's, since a POST never leaves its
  // connection for a later call.
  EXPECT_EQ(server.connections(), 2);
  // A download beyond its limit drops the connection it came on, though the server keeps it.
  client.set_reply_limits(ReplyLimits{1024 * 1024, 1024 * 1024});
  const auto too_large = FailureOf([&] { client.DownloadFile(server.Url("/g")); });
  ASSERT_TRUE(too_large);
  EXPECT_EQ(too_large->kind(), "EIdReplyTooLarge");
  client.set_reply_limits(ReplyLimits{});
  EXPECT_EQ(client.DownloadFile(server.Url("/g")), body);
  EXPECT_EQ(server.connections(), 3);
}

TEST(HttpClient, RefusedConnectionIsASocketErrorWithTheSystemsNumberAndText) {
  std::uint16_t closed_port;
  {
    // Port 0 lets the system pick a free port. The listener closes when this block ends, leaving a
    // port where nothing accepts, so the connect is refused.
    const auto listener = platform::ListenOnLoopback(0);
    closed_port = listener->port();
  }
  HttpClient client;
  const auto failure = FailureOf([&] {
    client.PostForm("http://127.0.0.1:" + std::to_string(closed_port) + "/x", ExampleForm());
  });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), "EIdSocketError");
  const std::string message = failure->what();
#ifdef _WIN32
  // Winsock's code, then the system's text in the system's language.
  EXPECT_EQ(message.rfind("Socket Error # 10061\r\n", 0), 0u) << message;
  // The system text after the code must not be empty; its wording depends on the system language,
  // so only its presence is checked.
  EXPECT_GT(message.size(), std::string("Socket Error # 10061\r\n").size());
#else
  // On Linux 111 is ECONNREFUSED, followed by the system's own description of that error.
  EXPECT_EQ(message, "Socket Error # 111\r\nConnection refused");
#endif
}

// Content-Length promises 100 bytes but only 17 arrive before the server stalls. The read time-out
// is raised, and received() hands back those 17 bytes of the successful reply.
TEST(HttpClient, BodyOfASuccessfulReplyCutByAStallIsHandedBack) {
  LoopbackHttpServer server(
      AnswerThenStall("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n123&zapis&partial"));
  HttpClient client;
  client.set_timeouts(ReplyTimeouts{milliseconds(300), milliseconds(100)});
  const auto failure = FailureOf([&] { client.PostForm(server.Url("/x"), ExampleForm()); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), "EIdReadTimeout");
  EXPECT_EQ(failure->received(), "123&zapis&partial");
}

TEST(HttpClient, FailingReplyBodyWaitsOnlyTheShortTimeout) {
  LoopbackHttpServer server(
      AnswerThenStall("HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\nhalf an explanation"));
  HttpClient client;
  // A long read time-out that the test would notice: the call must end by the short one.
  client.set_timeouts(ReplyTimeouts{milliseconds(120000), milliseconds(200)});
  // Runs on another thread so the test can cap its wait at 60 s instead of hanging for the
  // two-minute read time-out if the short one were ignored.
  auto call = std::async(std::launch::async, [&] {
    return ProtocolFailureOf([&] { client.PostForm(server.Url("/x"), ExampleForm()); });
  });
  ASSERT_EQ(call.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const auto failure = call.get();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->status_code(), 500);
  EXPECT_EQ(failure->reply_body(), "half an explanation");
}

// Waits until the server has received `count` requests.
bool WaitForRequests(const LoopbackHttpServer& server, std::size_t count) {
  // Polls every 10 ms for up to 3000 rounds, about 30 seconds, before giving up.
  for (int i = 0; i < 3000; ++i) {
    if (server.requests().size() >= count) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

// Each call stalls after three of ten promised body bytes. Disconnect from the test thread must
// abort the blocked read, which surfaces as a socket error: ECONNABORTED (103) on Linux,
// WSAECONNABORTED (10053) on Windows.
TEST(HttpClient, DisconnectFromAnotherThreadEndsAStalledRequestAtOnce) {
  LoopbackHttpServer server(AnswerThenStall("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"));
  HttpClient client;
  client.set_timeouts(ReplyTimeouts{milliseconds(600000), milliseconds(600000)});
  for (const bool post : {true, false}) {
    SCOPED_TRACE(post ? "PostForm" : "DownloadFile");
    // Counting requests before each round lets the second round wait for its own request, not the
    // first round's.
    const std::size_t before = server.requests().size();
    auto call = std::async(std::launch::async, [&] {
      return FailureOf([&] {
        post ? client.PostForm(server.Url("/x"), ExampleForm())
             : client.DownloadFile(server.Url("/x"));
      });
    });
    // Disconnecting only once the server holds the request means the call is blocked reading the
    // reply rather than still connecting.
    ASSERT_TRUE(WaitForRequests(server, before + 1));
    client.Disconnect();
    // With a ten-minute read time-out, only the disconnect can end the call in time.
    ASSERT_EQ(call.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto failure = call.get();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), "EIdSocketError");
#ifdef _WIN32
    const std::string message = failure->what();
    EXPECT_EQ(message.rfind("Socket Error # 10053\r\n", 0), 0u) << message;
    EXPECT_EQ(message.find("System error"), std::string::npos) << message;
#else
    EXPECT_EQ(std::string(failure->what()),
              "Socket Error # 103\r\nSoftware caused connection abort");
#endif
  }
}

// The socket factory runs while a request is being set up. On its first call another thread calls
// Disconnect and is joined before the socket is returned. The stop thus lands before any socket
// exists, and it must still fail that request.
TEST(HttpClient, DisconnectJustBeforeTheSocketExistsStillFailsTheRequest) {
  LoopbackHttpServer server(AnswerEach(kOk));
  // Assigned after construction, because the factory lambda is created before the client it refers
  // to.
  HttpClient* client_ptr = nullptr;
  bool disconnect_next = true;
  HttpClient client([&] {
    // The stop arrives from the control thread while the request is setting up.
    if (std::exchange(disconnect_next, false))
      std::thread([&] { client_ptr->Disconnect(); }).join();
    return platform::MakeTcpSocket();
  });
  client_ptr = &client;
  const auto failure = FailureOf([&] { client.PostForm(server.Url("/x"), ExampleForm()); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), "EIdSocketError");
  // Nothing reached the server, and the next call succeeds, so the stop applied only to the
  // request in progress.
  EXPECT_EQ(server.requests().size(), 0u);
  // The client stays usable.
  EXPECT_EQ(client.PostForm(server.Url("/x"), ExampleForm()), "ok");
}

// Disconnect with no request running drops the connection kept from the first GET, so the second
// GET opens another.
TEST(HttpClient, DisconnectBetweenRequestsDropsTheKeptConnection) {
  LoopbackHttpServer server(AnswerEach(kOk));
  HttpClient client;
  EXPECT_EQ(client.DownloadFile(server.Url("/a")), "ok");
  client.Disconnect();
  EXPECT_EQ(client.DownloadFile(server.Url("/b")), "ok");
  EXPECT_EQ(server.connections(), 2);
}

// Both are configuration errors raised before any connection is made: an https URL, and a proxy
// port beyond the 16-bit range.
TEST(HttpClient, InvalidAddressOrProxyPortFailsBeforeAnythingIsSent) {
  HttpClient client;
  EXPECT_THROW(client.PostForm("https://booking.example/", ExampleForm()), Error);
  client.set_proxy(ProxySettings{"127.0.0.1", 70000, "", "", true});
  try {
    client.DownloadFile("http://booking.example/");
    ADD_FAILURE() << "no failure";
  } catch (const TransportError&) {
    ADD_FAILURE() << "a configuration error is no transport error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid proxy port 70000");
  }
}

}  // namespace
}  // namespace vel::exchange
