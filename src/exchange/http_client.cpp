/*
 * Sends one request per call over a socket the client owns, and keeps a GET connection open for
 * reuse. Perform builds the head, picks or opens a socket, sends, then reads the reply through
 * SocketSource; any failure closes the socket. Disconnect may be called from another thread. The
 * mutex guards socket_ and generation_, and a bumped generation fails the request in progress even
 * if its socket is opened only afterwards.
 */
#include "exchange/http_client.h"

#include "core/error.h"
#include "exchange/request_head.h"
#include "exchange/transport_error.h"
#include "exchange/url.h"

namespace vel::exchange {

namespace {

class SocketSource final : public ReplySource {
 public:
  explicit SocketSource(platform::Socket& socket) : socket_(socket) {}
  platform::Received Receive(std::span<char> buffer, std::chrono::milliseconds timeout) override {
    return socket_.Receive(buffer, timeout);
  }

 private:
  platform::Socket& socket_;
};

}  // namespace

// The default client makes plain TCP sockets; the other constructor accepts a different factory.
HttpClient::HttpClient() : HttpClient(&platform::MakeTcpSocket) {}

HttpClient::HttpClient(SocketFactory make_socket) : make_socket_(std::move(make_socket)) {}

HttpClient::~HttpClient() { Close(); }

std::string HttpClient::PostForm(std::string_view url, const MultipartForm& form) {
  return Perform(true, url, &form);
}

std::string HttpClient::DownloadFile(std::string_view url) { return Perform(false, url, nullptr); }

void HttpClient::Disconnect() noexcept {
  std::shared_ptr<platform::Socket> socket;
  {
    const std::lock_guard lock(mutex_);
    // Bumping the generation also reaches a request that has not yet opened its socket, because
    // Open compares it with the value Perform captured.
    ++generation_;
    socket = socket_;
  }
  // Our copy keeps the socket (and its descriptor) alive while it is shut down, even if the
  // owner thread drops it at this very moment.
  if (socket) socket->Shutdown();
}

void HttpClient::Close() noexcept {
  std::shared_ptr<platform::Socket> socket;
  {
    const std::lock_guard lock(mutex_);
    socket.swap(socket_);
  }
  // kept_open_ is cleared so that the next GET opens a new connection.
  kept_open_ = false;
  if (socket) socket->Shutdown();
}

HttpClient::Endpoint HttpClient::EndpointFor(const Url& url) const {
  if (!proxy_.InUse()) return Endpoint{url.ConnectHost(), url.port};
  if (proxy_.port < 1 || proxy_.port > 65535) {
    throw Error("Invalid proxy port " + std::to_string(proxy_.port));
  }
  std::string host = proxy_.server;
  // A bracketed proxy host such as "[::1]" is unwrapped to "::1" for the connect call.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return Endpoint{host, static_cast<std::uint16_t>(proxy_.port)};
}

std::shared_ptr<platform::Socket> HttpClient::Open(const Endpoint& endpoint,
                                                   std::uint64_t generation) {
  std::shared_ptr<platform::Socket> socket = make_socket_();
  bool disconnected;
  {
    const std::lock_guard lock(mutex_);
    socket_ = socket;
    // socket_ is published before this check, so a Disconnect after this point finds the socket
    // and shuts it down.
    disconnected = generation_ != generation;
  }
  // A Disconnect since this request began must fail it, even before the socket existed.
  if (disconnected) socket->Shutdown();
  socket->Connect(endpoint.host, endpoint.port);
  endpoint_ = endpoint;
  return socket;
}

std::string HttpClient::Perform(bool post, std::string_view url_text, const MultipartForm* form) {
  std::uint64_t generation;
  {
    const std::lock_guard lock(mutex_);
    // The generation is captured before any work, so a Disconnect during parsing or head building
    // still fails this request.
    generation = generation_;
  }
  // URL and proxy errors throw here, before the kept connection is touched.
  const Url url = ParseUrl(url_text);
  const Endpoint endpoint = EndpointFor(url);
  const std::string head =
      post ? PostRequestHead(url, proxy_, form->ContentType(), form->ContentLength())
           : GetRequestHead(url, proxy_);

  std::shared_ptr<platform::Socket> socket;
  {
    const std::lock_guard lock(mutex_);
    socket = socket_;
  }
  // Every POST starts on a new connection; a GET reuses the kept one to the same place.
  const bool reuse = !post && socket && kept_open_ && endpoint_ == endpoint && socket->StillOpen();
  try {
    if (!reuse) {
      Close();
      socket = Open(endpoint, generation);
    }
    // This is cleared before sending, so a request that fails partway never leaves the connection
    // marked reusable.
    kept_open_ = false;
    socket->SendAll(head, timeouts_.read);
    if (post) {
      const std::string body = form->Body();
      // The body goes out in pieces of kSendPieceSize, each with the read timeout.
      for (std::size_t offset = 0; offset < body.size(); offset += kSendPieceSize) {
        socket->SendAll(std::string_view(body).substr(offset, kSendPieceSize), timeouts_.read);
      }
    }
  } catch (const platform::SocketError& error) {
    Close();
    // Socket errors become SocketFailure; anything else is rethrown as it is. Both paths close
    // first.
    throw SocketFailure(error);
  } catch (...) {
    Close();
    throw;
  }

  try {
    SocketSource source(*socket);
    // Commands and downloads have separate reply size limits.
    Reply reply = ReadReply(source, timeouts_, post ? limits_.command : limits_.download);
    // The flag is true only for GETs. A reply that keeps the connection open marks it for the next
    // GET; any other reply closes it.
    if (KeepsConnectionOpen(reply, /*http11=*/!post)) {
      kept_open_ = true;
    } else {
      Close();
    }
    return std::move(reply.body);
  } catch (...) {
    Close();
    throw;
  }
}

}  // namespace vel::exchange
