// TCP connections and listening sockets.
//
// Every wait is bounded by a time-out that the caller passes with the call, so a silent peer
// never holds a thread for ever. `Shutdown` may be called from any thread while another thread
// is blocked in Connect, SendAll or Receive on the same socket: the blocked call wakes at once
// and fails with a socket error (ECONNABORTED). The descriptor itself is closed only when the
// object is destroyed, so a Shutdown can never reach a descriptor number the system has handed
// out again; the caller must keep the object alive for the duration of the Shutdown call
// (the HTTP client holds its sockets through a shared pointer for this).
//
// Failures are SocketError: the system's error number and message.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vel::platform {

// A failed socket call. The number is the system's error number (errno on POSIX, the Winsock
// code on Windows; a failed name resolution carries the resolver's own code).
class SocketError : public Error {
 public:
  SocketError(int number, std::string system_message)
      : Error(system_message, "ESocketError"),
        number_(number),
        system_message_(std::move(system_message)) {}
  int number() const noexcept { return number_; }
  const std::string& system_message() const noexcept { return system_message_; }

 private:
  int number_;
  std::string system_message_;
};

// The error numbers callers make decisions on, in the backend's own numbering.
int ConnectionAbortedErrorNumber();  // a local Shutdown ended the call
int TimedOutErrorNumber();           // a send could not proceed within its time-out

enum class ReceiveStatus {
  kData,      // `size` bytes arrived
  kClosed,    // the peer closed its side: no more data will come
  kTimedOut,  // nothing arrived within the time-out
};

struct Received {
  ReceiveStatus status = ReceiveStatus::kTimedOut;
  std::size_t size = 0;
};

class Socket {
 public:
  virtual ~Socket() = default;

  // Resolves `host` (a name or a numeric address) and connects to the first of its addresses
  // that accepts. No time-out of its own: the system's connect time-out applies.
  virtual void Connect(const std::string& host, std::uint16_t port) = 0;

  // Writes every byte, in one system call when the buffers allow. Fails with
  // TimedOutErrorNumber() when the peer takes nothing for `timeout`.
  virtual void SendAll(std::string_view bytes, std::chrono::milliseconds timeout) = 0;

  // Waits at most `timeout` for data, then takes what is there (up to buffer.size()).
  virtual Received Receive(std::span<char> buffer, std::chrono::milliseconds timeout) = 0;

  // True while the connection is usable for a new request: connected, not shut down, the peer
  // has not closed it and no unread data waits (stray bytes would spoil the next reply).
  virtual bool StillOpen() = 0;

  // Shuts both directions down and wakes every blocked call; idempotent; any thread.
  virtual void Shutdown() noexcept = 0;
};

// A new, unconnected TCP socket.
std::unique_ptr<Socket> MakeTcpSocket();

// A listening TCP socket on 127.0.0.1, for the tests', tools' and benchmarks' own servers.
class Listener {
 public:
  virtual ~Listener() = default;
  virtual std::uint16_t port() const = 0;
  // A connected socket, or nullptr when no client came within `timeout` or the listener was
  // shut down.
  virtual std::unique_ptr<Socket> Accept(std::chrono::milliseconds timeout) = 0;
  // Wakes a blocked Accept and refuses further ones; idempotent; any thread.
  virtual void Shutdown() noexcept = 0;
};

// Listens on 127.0.0.1:`port`; port 0 lets the system choose a free one (see port()).
std::unique_ptr<Listener> ListenOnLoopback(std::uint16_t port = 0);

}  // namespace vel::platform
