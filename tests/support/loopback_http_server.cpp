#include "support/loopback_http_server.h"

#include <algorithm>
#include <exception>

#include "core/text.h"

namespace vel::testing {

namespace {

// Folds only ASCII 'A' to 'Z' by adding 32; every other byte must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Caps the buffered head at 1 MiB, so an endless header line makes ReadRequest give up instead of
// growing pending_ without bound.
constexpr std::size_t kMaxHead = 1 << 20;

}  // namespace

std::string CapturedRequest::Header(std::string_view name) const {
  for (const std::string& line : header_lines) {
    const auto colon = line.find(':');
    // The first matching line wins and a line without a colon is skipped, so "content-length:  12"
    // answers a query for "Content-Length" with "12" after Trim.
    if (colon != std::string::npos && EqualsNoCase(std::string_view(line).substr(0, colon), name)) {
      return std::string(Trim(std::string_view(line).substr(colon + 1)));
    }
  }
  return {};
}

std::vector<std::string> CapturedRequest::HeaderNames() const {
  std::vector<std::string> names;
  // A line without a colon gives the whole line as its name, because find returns npos and
  // substr(0, npos) takes everything.
  for (const std::string& line : header_lines) names.push_back(line.substr(0, line.find(':')));
  return names;
}

ServerConnection::ServerConnection(LoopbackHttpServer& server,
                                   std::shared_ptr<platform::Socket> socket, int number)
    : server_(server), socket_(std::move(socket)), number_(number) {}

// Returns false for any status but kData, so a timeout after kServerWait is treated like a closed
// connection.
bool ServerConnection::Fill() {
  char buffer[64 * 1024];
  const platform::Received received =
      socket_->Receive(std::span(buffer), LoopbackHttpServer::kServerWait);
  if (received.status != platform::ReceiveStatus::kData) return false;
  pending_.append(buffer, received.size);
  return true;
}

std::optional<CapturedRequest> ServerConnection::ReadRequest() {
  try {
    std::size_t head_end;
    // The head ends at the first blank line; the loop keeps filling until one appears, giving up
    // past kMaxHead or when Fill fails.
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (pending_.size() > kMaxHead || !Fill()) return std::nullopt;
    }
    CapturedRequest request;
    request.connection = number_;
    request.head = pending_.substr(0, head_end + 4);
    pending_.erase(0, head_end + 4);
    std::string_view lines(request.head);
    // After dropping the final CR LF CR LF, "GET / HTTP/1.1\r\nHost: a" yields the request line
    // and one header line "Host: a"; a head with no headers leaves header_lines empty.
    lines.remove_suffix(4);
    std::size_t at = lines.find("\r\n");
    request.request_line = std::string(lines.substr(0, at));
    while (at != std::string_view::npos) {
      lines.remove_prefix(at + 2);
      at = lines.find("\r\n");
      request.header_lines.emplace_back(lines.substr(0, at));
    }
    const auto length = ParseInt64(request.Header("Content-Length"));
    // A missing, unparsable, zero or negative Content-Length means no body is read.
    const std::size_t wanted = length && *length > 0 ? static_cast<std::size_t>(*length) : 0;
    while (pending_.size() < wanted) {
      if (!Fill()) break;
    }
    // If the client stops sending early, the body is just what arrived, and the short request is
    // still recorded and returned.
    const std::size_t take = std::min(wanted, pending_.size());
    request.body = pending_.substr(0, take);
    pending_.erase(0, take);
    server_.Record(request);
    return request;
  } catch (const platform::SocketError&) {
    return std::nullopt;
  }
}

bool ServerConnection::Send(std::string_view bytes) {
  try {
    socket_->SendAll(bytes, LoopbackHttpServer::kServerWait);
    return true;
  } catch (const platform::SocketError&) {
    return false;
  }
}

// Polls in 200 ms steps so it notices stopping_ promptly; anything received is discarded.
void ServerConnection::Stall() {
  try {
    char buffer[4096];
    for (;;) {
      const auto received = socket_->Receive(std::span(buffer), std::chrono::milliseconds(200));
      if (received.status == platform::ReceiveStatus::kClosed) return;
      if (server_.stopping_.load()) return;
    }
  } catch (const platform::SocketError&) {
  }
}

void ServerConnection::Close() { socket_->Shutdown(); }

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : handler_(std::move(handler)), listener_(platform::ListenOnLoopback(0)) {
  port_ = listener_->port();
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

std::string LoopbackHttpServer::Url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

std::vector<CapturedRequest> LoopbackHttpServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> LoopbackHttpServer::handler_failures() const {
  const std::lock_guard lock(mutex_);
  return failures_;
}

void LoopbackHttpServer::Record(const CapturedRequest& request) {
  const std::lock_guard lock(mutex_);
  requests_.push_back(request);
}

// Joins only workers whose thread has set done, so the join returns at once; the accept loop calls
// this each round.
void LoopbackHttpServer::ReapFinished() {
  const std::lock_guard lock(mutex_);
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done.load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void LoopbackHttpServer::AcceptLoop() {
  while (!stopping_.load()) {
    std::unique_ptr<platform::Socket> accepted;
    try {
      accepted = listener_->Accept(std::chrono::milliseconds(500));
    } catch (const std::exception& e) {
      const std::lock_guard lock(mutex_);
      failures_.push_back(std::string("accept: ") + e.what());
      return;
    }
    ReapFinished();
    if (!accepted) continue;
    std::shared_ptr<platform::Socket> socket = std::move(accepted);
    const int number = ++connections_;
    // Checking stopping_ under the same lock that Stop holds while taking the workers means a new
    // worker is either taken and joined by Stop or refused here, never missed.
    const std::lock_guard lock(mutex_);
    if (stopping_.load()) {
      socket->Shutdown();
      break;
    }
    // A std::list keeps each Worker at a fixed address through inserts, erases and Stop's splice,
    // so the thread's reference to its worker stays valid.
    Worker& worker = workers_.emplace_back();
    worker.socket = socket;
    worker.thread = std::thread([this, &worker, socket, number] {
      ServerConnection connection(*this, socket, number);
      try {
        handler_(connection);
      } catch (const std::exception& e) {
        if (!stopping_.load()) {
          const std::lock_guard lock(mutex_);
          failures_.push_back(e.what());
        }
      }
      // Closing our side tells the client that this connection is over.
      socket->Shutdown();
      worker.done.store(true);
    });
  }
}

void LoopbackHttpServer::Stop() {
  // exchange lets only the first call proceed; later calls, including the destructor's, return at
  // once.
  if (stopping_.exchange(true)) return;
  listener_->Shutdown();
  // The acceptor is joined before the workers are taken, so no worker can be added afterwards.
  if (acceptor_.joinable()) acceptor_.join();
  std::list<Worker> workers;
  {
    const std::lock_guard lock(mutex_);
    for (Worker& worker : workers_) worker.socket->Shutdown();
    workers.splice(workers.end(), workers_);
  }
  // Joined outside mutex_ because worker threads take it to record requests and failures.
  for (Worker& worker : workers) worker.thread.join();
}

LoopbackHttpServer::Handler AnswerEach(std::string reply, AfterReply after) {
  return [reply = std::move(reply), after](ServerConnection& connection) {
    while (connection.ReadRequest()) {
      if (!connection.Send(reply)) return;
      if (after == AfterReply::kClose) return;
    }
  };
}

LoopbackHttpServer::Handler AnswerThenStall(std::string reply) {
  return [reply = std::move(reply)](ServerConnection& connection) {
    if (!connection.ReadRequest()) return;
    connection.Send(reply);
    connection.Stall();
  };
}

}  // namespace vel::testing
