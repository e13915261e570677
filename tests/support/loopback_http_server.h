// A real HTTP server on 127.0.0.1 for tests, tools and benchmarks: it captures every request
// byte for byte and answers with whatever raw bytes the test scripts, including broken ones
// (a stall, a close mid-body, an endless header line).
//
// Each accepted connection runs the handler on a thread of its own; the handler reads requests
// and writes answers through a ServerConnection. Stop() (also run by the destructor) wakes
// every blocked call, so a handler that stalls never holds a test up.
//
//   LoopbackHttpServer server(AnswerEach("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
//   client.PostForm(server.Url("/medic/server.php?id=1"), form);
//   server.requests()[0].body ...
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace vel::testing {

// One request as the server received it.
struct CapturedRequest {
  std::string head;                       // request line to the empty line, CR LFs included
  std::string body;                       // Content-Length bytes (none without the header)
  std::string request_line;               // without CR LF
  std::vector<std::string> header_lines;  // in order, each without CR LF
  int connection = 0;                     // which connection it came on: 1, 2, ...

  std::string raw() const { return head + body; }
  // The value of the first header of that name (letter case ignored), trimmed; "" if absent.
  std::string Header(std::string_view name) const;
  // Header names in the order they came.
  std::vector<std::string> HeaderNames() const;
};

class LoopbackHttpServer;

// The server's side of one connection.
class ServerConnection {
 public:
  ServerConnection(LoopbackHttpServer& server, std::shared_ptr<platform::Socket> socket,
                   int number);

  // The next request on this connection (also recorded in the server's list); nullopt when the
  // client closed the connection first or the server is stopping.
  std::optional<CapturedRequest> ReadRequest();
  // Sends the bytes as they are; false when the client is gone.
  bool Send(std::string_view bytes);
  // Sends nothing and waits until the client closes the connection or the server stops.
  void Stall();
  // Closes the connection (both directions).
  void Close();
  int number() const { return number_; }

 private:
  bool Fill();

  LoopbackHttpServer& server_;
  std::shared_ptr<platform::Socket> socket_;
  int number_;
  std::string pending_;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<void(ServerConnection&)>;

  // Starts listening on a free port of 127.0.0.1 at once.
  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" + target.
  std::string Url(std::string_view target = "/") const;

  std::vector<CapturedRequest> requests() const;
  int connections() const { return connections_.load(); }
  // Messages of exceptions that escaped a handler (other than the stop's own wake-up).
  std::vector<std::string> handler_failures() const;

  // Stops accepting, wakes and ends every connection's handler; idempotent.
  void Stop();

  // How long one wait of the server's own reads may take before it gives up on a client.
  static constexpr std::chrono::milliseconds kServerWait{15000};

 private:
  friend class ServerConnection;
  struct Worker {
    std::thread thread;
    std::shared_ptr<platform::Socket> socket;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  void Record(const CapturedRequest& request);
  void ReapFinished();

  Handler handler_;
  std::unique_ptr<platform::Listener> listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};

  mutable std::mutex mutex_;
  std::vector<CapturedRequest> requests_;
  std::vector<std::string> failures_;
  std::list<Worker> workers_;
  std::thread acceptor_;
};

// Handlers for the common cases.
enum class AfterReply { kKeepOpen, kClose };
// Answers every request on a connection with `reply`; after kClose the first answer also ends
// the connection.
LoopbackHttpServer::Handler AnswerEach(std::string reply, AfterReply after = AfterReply::kKeepOpen);
// Reads one request, sends `reply` and then stalls until the client goes away.
LoopbackHttpServer::Handler AnswerThenStall(std::string reply);

}  // namespace vel::testing
