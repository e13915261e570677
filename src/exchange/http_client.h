// The service's HTTP client (the `Client` component of the service module).
//
// A small client of our own on the platform socket, because the wire is fixed byte for byte:
// header order, protocol versions, the proxy request form, body pieces of at most 64000 bytes.
// Plain HTTP only; no cookies, no server credentials, no redirects followed.
//
// Threads: requests come from one thread at a time (the main loop). Disconnect alone may be
// called from any other thread, at any moment: it makes a request in progress fail at once
// (with a socket error) and closes a kept connection. The client stays usable afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "exchange/multipart_form.h"
#include "exchange/proxy_settings.h"
#include "exchange/reply_reader.h"
#include "platform/socket.h"

namespace vel::exchange {

struct Url;

// The largest piece of a request body handed to the socket in one write.
inline constexpr std::size_t kSendPieceSize = 64000;

// The largest replies taken, status and header lines included. A command reply holds a few
// short fields (the longest an administrator's statement); a download is the program file.
// A larger reply fails with ReplyTooLargeError, so no server can make the service hold more.
struct ReplyLimits {
  std::uint64_t command = 1024 * 1024;        // PostForm: 1 MiB
  std::uint64_t download = 64 * 1024 * 1024;  // DownloadFile: 64 MiB
};

class HttpClient {
 public:
  // Makes the socket of each new connection; tests pass one that records what is written.
  using SocketFactory = std::function<std::unique_ptr<platform::Socket>()>;

  HttpClient();
  explicit HttpClient(SocketFactory make_socket);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Set before the first request (the main loop does so from the settings).
  void set_proxy(ProxySettings proxy) { proxy_ = std::move(proxy); }
  const ProxySettings& proxy() const noexcept { return proxy_; }

  // 80000 ms for every wait and 2000 ms for a failing reply's body; shorter in tests.
  void set_timeouts(ReplyTimeouts timeouts) { timeouts_ = timeouts; }
  const ReplyTimeouts& timeouts() const noexcept { return timeouts_; }

  // The limits above; smaller in tests.
  void set_reply_limits(ReplyLimits limits) { limits_ = limits; }
  const ReplyLimits& reply_limits() const noexcept { return limits_; }

  // POSTs the form as HTTP/1.0 on a new connection and returns the complete reply body.
  // Throws TransportError (HttpProtocolError for a failing status or a redirect); a reply in the
  // 200s whose body broke off mid-way leaves the part that arrived in the error's received().
  // An invalid address or proxy port fails with a plain Error before anything is sent.
  std::string PostForm(std::string_view url, const MultipartForm& form);

  // GETs the address as HTTP/1.1, reusing a kept connection to the same place, and returns the
  // reply body. Fails as PostForm does.
  std::string DownloadFile(std::string_view url);

  // Any thread: fails a request in progress at once and drops a kept connection.
  void Disconnect() noexcept;

 private:
  struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
  };

  std::string Perform(bool post, std::string_view url_text, const MultipartForm* form);
  std::shared_ptr<platform::Socket> Open(const Endpoint& endpoint, std::uint64_t generation);
  void Close() noexcept;
  Endpoint EndpointFor(const Url& url) const;

  SocketFactory make_socket_;
  ProxySettings proxy_;
  ReplyTimeouts timeouts_;
  ReplyLimits limits_;

  // The connection of the current or last request, shared with Disconnect. The mutex guards
  // the pointer and the generation only; socket calls are made outside it.
  std::mutex mutex_;
  std::shared_ptr<platform::Socket> socket_;
  std::uint64_t generation_ = 0;  // counts Disconnect calls

  // Owner thread only: where socket_ leads and whether it was kept open after its reply.
  Endpoint endpoint_;
  bool kept_open_ = false;
};

}  // namespace vel::exchange
