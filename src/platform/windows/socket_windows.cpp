// Winsock 2 sockets with the contract of socket.h.
//
// Each socket is non-blocking and tied to an event object (WSAEventSelect); every wait is one
// WSAWaitForMultipleEvents on that event and a second, manual-reset "wake" event that Shutdown
// sets, so a call blocked on another thread wakes at once.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/socket.h"
#include "platform/windows/win_text.h"

namespace vel::platform {

int ConnectionAbortedErrorNumber() { return WSAECONNABORTED; }
int TimedOutErrorNumber() { return WSAETIMEDOUT; }

namespace {

// The system's texts of the Winsock codes callers meet most, for systems that lack them
// (Wine has none for several).
const char* KnownText(int number) {
  switch (number) {
    case WSAECONNABORTED:
      return "An established connection was aborted by the software in your host machine.";
    case WSAECONNRESET:
      return "An existing connection was forcibly closed by the remote host.";
    case WSAETIMEDOUT:
      return "A connection attempt failed because the connected party did not properly respond "
             "after a period of time, or established connection failed because connected host "
             "has failed to respond.";
    case WSAECONNREFUSED:
      return "No connection could be made because the target machine actively refused it.";
    case WSAENOTCONN:
      return "A request to send or receive data was disallowed because the socket is not "
             "connected and (when sending on a datagram socket using a sendto call) no address "
             "was supplied.";
    case WSAHOST_NOT_FOUND:
      return "No such host is known.";
    default:
      return nullptr;
  }
}

[[noreturn]] void ThrowSystem(int number) {
  std::string text = win::SystemErrorText(static_cast<unsigned long>(number));
  if (text.rfind("System error ", 0) == 0 && KnownText(number) != nullptr) text = KnownText(number);
  throw SocketError(number, text);
}

[[noreturn]] void ThrowAborted() { ThrowSystem(WSAECONNABORTED); }

// Winsock is started once for the process and never stopped: sockets may live until exit.
void EnsureWinsock() {
  static const int started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) ThrowSystem(started);
}

std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::milliseconds timeout) {
  const auto now = std::chrono::steady_clock::now();
  if (timeout > std::chrono::hours(24 * 365)) return now + std::chrono::hours(24 * 365);
  return now + (timeout.count() < 0 ? std::chrono::milliseconds(0) : timeout);
}

DWORD RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  if (left.count() > 0x7FFFFFFF) return 0x7FFFFFFF;
  return static_cast<DWORD>(left.count());
}

class Event {
 public:
  Event() : event_(WSACreateEvent()) {
    if (event_ == WSA_INVALID_EVENT) ThrowSystem(WSAGetLastError());
  }
  ~Event() { WSACloseEvent(event_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  WSAEVENT get() const { return event_; }

 private:
  WSAEVENT event_;
};

enum class WaitResult { kReady, kTimedOut };

constexpr long kAllEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE | FD_ACCEPT;

// The wake event and the shut flag of one socket or listener.
struct WakeLine {
  Event wake;
  std::atomic<bool> shut{false};

  void Wake() noexcept {
    shut.store(true);
    WSASetEvent(wake.get());
  }

  // Waits for network events on `socket_event`, the wake event or the deadline. Returns the
  // network events seen (consumed from the socket) through `seen`.
  WaitResult Wait(SOCKET socket, const Event& socket_event,
                  std::chrono::steady_clock::time_point deadline, bool forever,
                  WSANETWORKEVENTS* seen) const {
    for (;;) {
      if (shut.load()) ThrowAborted();
      const WSAEVENT events[2] = {wake.get(), socket_event.get()};
      const DWORD rc = WSAWaitForMultipleEvents(
          2, events, FALSE, forever ? WSA_INFINITE : RemainingMs(deadline), FALSE);
      if (shut.load() || rc == WSA_WAIT_EVENT_0) ThrowAborted();
      if (rc == WSA_WAIT_TIMEOUT) {
        if (!forever && RemainingMs(deadline) == 0) return WaitResult::kTimedOut;
        continue;
      }
      if (rc == WSA_WAIT_FAILED) ThrowSystem(WSAGetLastError());
      WSANETWORKEVENTS network{};
      if (WSAEnumNetworkEvents(socket, socket_event.get(), &network) != 0) {
        ThrowSystem(WSAGetLastError());
      }
      if (seen != nullptr) *seen = network;
      return WaitResult::kReady;
    }
  }
};

class WindowsSocket final : public Socket {
 public:
  WindowsSocket() { EnsureWinsock(); }
  // An already connected socket (from accept).
  explicit WindowsSocket(SOCKET socket) : socket_(socket) {
    if (WSAEventSelect(socket_, socket_event_.get(), kAllEvents) != 0) {
      const int error = WSAGetLastError();
      closesocket(socket_);
      socket_ = INVALID_SOCKET;
      ThrowSystem(error);
    }
  }
  ~WindowsSocket() override {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  WindowsSocket(const WindowsSocket&) = delete;
  WindowsSocket& operator=(const WindowsSocket&) = delete;

  void Connect(const std::string& host, std::uint16_t port) override {
    if (line_.shut.load()) ThrowAborted();
    if (socket_ != INVALID_SOCKET) throw Error("The socket is already connected");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) ThrowSystem(rc);
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    int last_error = WSAEHOSTUNREACH;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
      last_error = TryConnect(*address);
      if (last_error == 0) return;
    }
    ThrowSystem(last_error);
  }

  void SendAll(std::string_view bytes, std::chrono::milliseconds timeout) override {
    RequireConnected();
    while (!bytes.empty()) {
      if (line_.shut.load()) ThrowAborted();
      const int part = static_cast<int>(std::min<std::size_t>(bytes.size(), 1u << 30));
      const int n = send(socket_, bytes.data(), part, 0);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      const int error = WSAGetLastError();
      if (line_.shut.load()) ThrowAborted();
      if (error != WSAEWOULDBLOCK) ThrowSystem(error);
      if (line_.Wait(socket_, socket_event_, DeadlineAfter(timeout), false, nullptr) ==
          WaitResult::kTimedOut) {
        ThrowSystem(WSAETIMEDOUT);
      }
    }
  }

  Received Receive(std::span<char> buffer, std::chrono::milliseconds timeout) override {
    RequireConnected();
    if (buffer.empty()) throw Error("Receive needs room for at least one byte");
    const auto deadline = DeadlineAfter(timeout);
    for (;;) {
      if (line_.shut.load()) ThrowAborted();
      const int part = static_cast<int>(std::min<std::size_t>(buffer.size(), 1u << 30));
      const int n = recv(socket_, buffer.data(), part, 0);
      if (n > 0) return Received{ReceiveStatus::kData, static_cast<std::size_t>(n)};
      // After our own shutdown the system reports an orderly end; it is an abort.
      if (line_.shut.load()) ThrowAborted();
      if (n == 0) return Received{ReceiveStatus::kClosed, 0};
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) ThrowSystem(error);
      if (line_.Wait(socket_, socket_event_, deadline, false, nullptr) == WaitResult::kTimedOut) {
        return Received{ReceiveStatus::kTimedOut, 0};
      }
    }
  }

  bool StillOpen() override {
    if (socket_ == INVALID_SOCKET || line_.shut.load()) return false;
    char byte = 0;
    const int peeked = recv(socket_, &byte, 1, MSG_PEEK);
    // Data nobody asked for, an orderly close or an error: not fit for another request.
    return peeked < 0 && WSAGetLastError() == WSAEWOULDBLOCK;
  }

  void Shutdown() noexcept override {
    line_.Wake();
    const std::lock_guard lock(mutex_);
    if (socket_ != INVALID_SOCKET) shutdown(socket_, SD_BOTH);
  }

 private:
  void RequireConnected() const {
    if (socket_ == INVALID_SOCKET) {
      if (line_.shut.load()) ThrowAborted();
      ThrowSystem(WSAENOTCONN);
    }
  }

  // 0 on success, else the error number of this address.
  int TryConnect(const addrinfo& address) {
    const SOCKET s = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) return WSAGetLastError();
    {
      // Published under the lock so that a concurrent Shutdown either sees no socket (and we
      // see its flag below) or shuts this one down.
      const std::lock_guard lock(mutex_);
      if (line_.shut.load()) {
        closesocket(s);
        ThrowAborted();
      }
      socket_ = s;
    }
    // Also makes the socket non-blocking.
    int error = 0;
    if (WSAEventSelect(s, socket_event_.get(), kAllEvents) != 0) {
      error = WSAGetLastError();
    } else if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
      error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK) {
        error = 0;
        for (;;) {
          WSANETWORKEVENTS seen{};
          line_.Wait(s, socket_event_, {}, /*forever=*/true, &seen);
          if ((seen.lNetworkEvents & FD_CONNECT) != 0) {
            error = seen.iErrorCode[FD_CONNECT_BIT];
            break;
          }
        }
      }
    }
    if (error != 0) {
      const std::lock_guard lock(mutex_);
      closesocket(socket_);
      socket_ = INVALID_SOCKET;
      if (line_.shut.load()) ThrowAborted();
      return error;
    }
    // Requests go out as a header block and large body pieces: waiting to coalesce them only
    // adds a delayed-acknowledgement pause.
    const BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
    return 0;
  }

  std::mutex mutex_;  // guards socket_ against Shutdown while Connect replaces it
  SOCKET socket_ = INVALID_SOCKET;
  Event socket_event_;
  WakeLine line_;
};

class WindowsListener final : public Listener {
 public:
  explicit WindowsListener(std::uint16_t port) {
    EnsureWinsock();
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) ThrowSystem(WSAGetLastError());
    // An exclusive address: no other program can take the port from under the listener.
    const BOOL one = TRUE;
    setsockopt(socket_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
               sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(socket_, SOMAXCONN) != 0 ||
        WSAEventSelect(socket_, socket_event_.get(), FD_ACCEPT) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      const int error = WSAGetLastError();
      closesocket(socket_);
      ThrowSystem(error);
    }
    port_ = ntohs(address.sin_port);
  }
  ~WindowsListener() override { closesocket(socket_); }
  WindowsListener(const WindowsListener&) = delete;
  WindowsListener& operator=(const WindowsListener&) = delete;

  std::uint16_t port() const override { return port_; }

  std::unique_ptr<Socket> Accept(std::chrono::milliseconds timeout) override {
    const auto deadline = DeadlineAfter(timeout);
    for (;;) {
      if (line_.shut.load()) return nullptr;
      const SOCKET s = accept(socket_, nullptr, nullptr);
      if (s != INVALID_SOCKET) {
        // The accepted socket inherits the listener's event selection: the constructor
        // replaces it with its own.
        WSAEventSelect(s, nullptr, 0);
        const BOOL one = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
        return std::make_unique<WindowsSocket>(s);
      }
      const int error = WSAGetLastError();
      if (error == WSAECONNRESET) continue;
      if (error != WSAEWOULDBLOCK) ThrowSystem(error);
      try {
        if (line_.Wait(socket_, socket_event_, deadline, false, nullptr) == WaitResult::kTimedOut) {
          return nullptr;
        }
      } catch (const SocketError&) {
        if (line_.shut.load()) return nullptr;
        throw;
      }
    }
  }

  void Shutdown() noexcept override { line_.Wake(); }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  Event socket_event_;
  WakeLine line_;
};

}  // namespace

std::unique_ptr<Socket> MakeTcpSocket() { return std::make_unique<WindowsSocket>(); }

std::unique_ptr<Listener> ListenOnLoopback(std::uint16_t port) {
  return std::make_unique<WindowsListener>(port);
}

}  // namespace vel::platform
