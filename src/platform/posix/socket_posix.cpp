/*
 * Implements the TCP part of the platform seam on POSIX with non-blocking sockets and poll. Each
 * PosixSocket and PosixListener owns a WakePipe and an atomic shut flag, and every wait polls the
 * socket together with the pipe. Shutdown, called from another thread, sets the flag and writes
 * the pipe, so any current or later wait ends with an ECONNABORTED SocketError; the listener
 * returns nullptr instead. Receive and Accept keep one deadline per call, SendAll restarts its
 * deadline at each wait, and Connect waits with no deadline. Listeners bind only to the loopback
 * address.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/socket.h"

namespace vel::platform {

// Lets portable code compare a SocketError's number with the abort and time-out cases without an
// OS header.
int ConnectionAbortedErrorNumber() { return ECONNABORTED; }
int TimedOutErrorNumber() { return ETIMEDOUT; }

namespace {

[[noreturn]] void ThrowSystem(int number) { throw SocketError(number, std::strerror(number)); }

[[noreturn]] void ThrowAborted() { ThrowSystem(ECONNABORTED); }

void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// Milliseconds left until `deadline`, for poll(); never negative.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  // Clamped to fit poll's int argument. A deadline more than 0x7FFFFFFF ms away (about 24.8 days)
  // is waited out in steps, because WaitFor loops until it is reached.
  if (left.count() > 0x7FFFFFFF) return 0x7FFFFFFF;
  return static_cast<int>(left.count());
}

std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::milliseconds timeout) {
  const auto now = std::chrono::steady_clock::now();
  // A time-out too large for the clock means "practically never".
  if (timeout > std::chrono::hours(24 * 365)) return now + std::chrono::hours(24 * 365);
  // A negative time-out becomes the present moment, so the wait polls once and then times out.
  return now + (timeout.count() < 0 ? std::chrono::milliseconds(0) : timeout);
}

// The wake-up line of one socket: Shutdown writes a byte into the pipe, every wait polls its
// reading end beside the socket. Unlike a shutdown(2) alone this also wakes a connect that is
// still in progress and a listener's accept.
class WakePipe {
 public:
  // Both pipe ends are non-blocking, so Wake never blocks. Nothing ever reads the pipe, so after
  // one Wake it stays readable for good.
  WakePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) ThrowSystem(errno);
    read_fd_ = fds[0];
    write_fd_ = fds[1];
  }
  ~WakePipe() {
    CloseQuietly(read_fd_);
    CloseQuietly(write_fd_);
  }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  int read_fd() const { return read_fd_; }
  void Wake() noexcept {
    const char byte = 1;
    // A full pipe already wakes every waiter; nothing else can go wrong that matters here.
    [[maybe_unused]] const ssize_t n = ::write(write_fd_, &byte, 1);
  }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

enum class WaitResult { kReady, kTimedOut };

// Waits until `fd` shows one of `events`, the wake pipe fires, or the deadline passes.
WaitResult WaitFor(int fd, short events, const WakePipe& wake, const std::atomic<bool>& shut,
                   std::chrono::steady_clock::time_point deadline, bool forever = false) {
  for (;;) {
    if (shut.load()) ThrowAborted();
    pollfd fds[2] = {{fd, events, 0}, {wake.read_fd(), POLLIN, 0}};
    const int n = ::poll(fds, 2, forever ? -1 : RemainingMs(deadline));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowSystem(errno);
    }
    // The flag is checked again because Shutdown may set it while poll was running. A readable
    // wake pipe also means Shutdown was called, even if the socket is ready too.
    if (shut.load() || (fds[1].revents & POLLIN) != 0) ThrowAborted();
    // poll can return 0 slightly before the deadline, because RemainingMs rounds down. A zero
    // result therefore counts as a time-out only when no whole millisecond is left.
    if (n == 0) {
      if (!forever && RemainingMs(deadline) == 0) return WaitResult::kTimedOut;
      continue;
    }
    // kReady only says that something happened on fd, which may be an error or a hang-up. The
    // caller's next system call tells which.
    return WaitResult::kReady;
  }
}

class PosixSocket final : public Socket {
 public:
  PosixSocket() = default;
  // An already connected descriptor (from accept).
  explicit PosixSocket(int fd) : fd_(fd) {}
  ~PosixSocket() override { CloseQuietly(fd_); }
  PosixSocket(const PosixSocket&) = delete;
  PosixSocket& operator=(const PosixSocket&) = delete;

  void Connect(const std::string& host, std::uint16_t port) override {
    if (shut_.load()) ThrowAborted();
    // A socket connects once; after a success fd_ stays set.
    if (fd_ >= 0) throw Error("The socket is already connected");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
      if (rc == EAI_SYSTEM) ThrowSystem(errno);
      throw SocketError(rc, ::gai_strerror(rc));
    }
    // Frees the address list on every path out, including exceptions thrown by TryConnect.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    // This value is used only if the address list is empty. Otherwise the error of the last
    // address tried is thrown.
    int last_error = EHOSTUNREACH;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
      last_error = TryConnect(*address);
      if (last_error == 0) return;
    }
    ThrowSystem(last_error);
  }

  void SendAll(std::string_view bytes, std::chrono::milliseconds timeout) override {
    RequireConnected();
    while (!bytes.empty()) {
      if (shut_.load()) ThrowAborted();
      // MSG_NOSIGNAL turns a closed peer into EPIPE rather than a SIGPIPE that would end the
      // process.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      const int error = errno;
      if (n < 0 && error == EINTR) continue;
      if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
        // Each wait gets a fresh deadline, so the time-out bounds one stall, not the whole send. A
        // slow peer that keeps taking bytes never causes a time-out.
        if (WaitFor(fd_, POLLOUT, wake_, shut_, DeadlineAfter(timeout)) == WaitResult::kTimedOut) {
          ThrowSystem(ETIMEDOUT);
        }
        continue;
      }
      if (shut_.load()) ThrowAborted();
      // A send that returns 0 is treated as a broken connection.
      ThrowSystem(n < 0 ? error : EPIPE);
    }
  }

  Received Receive(std::span<char> buffer, std::chrono::milliseconds timeout) override {
    RequireConnected();
    if (buffer.empty()) throw Error("Receive needs room for at least one byte");
    // The deadline is computed once, so the whole call ends by it, however many interrupted or
    // empty wake-ups occur.
    const auto deadline = DeadlineAfter(timeout);
    for (;;) {
      if (shut_.load()) ThrowAborted();
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      // Returns as soon as any bytes arrive, which may be fewer than the buffer holds.
      if (n > 0) return Received{ReceiveStatus::kData, static_cast<std::size_t>(n)};
      // After our own shutdown(2) the system reports an orderly end; it is an abort.
      if (shut_.load()) ThrowAborted();
      if (n == 0) return Received{ReceiveStatus::kClosed, 0};
      const int error = errno;
      if (error == EINTR) continue;
      if (error != EAGAIN && error != EWOULDBLOCK) ThrowSystem(error);
      if (WaitFor(fd_, POLLIN, wake_, shut_, deadline) == WaitResult::kTimedOut) {
        return Received{ReceiveStatus::kTimedOut, 0};
      }
    }
  }

  // Tells whether an idle connection can carry another request. It is true only when nothing is
  // waiting to be read and no error or hang-up is pending.
  bool StillOpen() override {
    if (fd_ < 0 || shut_.load()) return false;
    pollfd fds{fd_, POLLIN, 0};
    int n;
    do {
      n = ::poll(&fds, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    if (n == 0) return true;
    if ((fds.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    char byte;
    const ssize_t peeked = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // Data nobody asked for, an orderly close or an error: not fit for another request.
    return peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

  // The flag and the pipe are set before the lock is taken, so any wait ends at once. shutdown(2)
  // then also ends the connection for the peer. The descriptor itself is closed only by the
  // destructor.
  void Shutdown() noexcept override {
    shut_.store(true);
    wake_.Wake();
    const std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  void RequireConnected() const {
    if (fd_ < 0) {
      if (shut_.load()) ThrowAborted();
      ThrowSystem(ENOTCONN);
    }
  }

  // 0 on success, else the error number of this address.
  int TryConnect(const addrinfo& address) {
    // Non-blocking, so that connect and every later send and receive can be bounded through poll.
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            address.ai_protocol);
    if (fd < 0) return errno;
    {
      // Published under the lock so that a concurrent Shutdown either sees no descriptor (and
      // we see its flag below) or shuts this one down.
      const std::lock_guard lock(mutex_);
      if (shut_.load()) {
        ::close(fd);
        ThrowAborted();
      }
      fd_ = fd;
    }
    int error = 0;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS || error == EINTR) {
        // The connect wait has no deadline: only completion or Shutdown ends it. SO_ERROR then
        // holds the result of the attempt, which is 0 on success.
        WaitFor(fd, POLLOUT, wake_, shut_, {}, /*forever=*/true);
        socklen_t length = sizeof(error);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      }
    }
    // The descriptor is closed under the lock, so a concurrent Shutdown never calls shutdown(2) on
    // a closed number. fd_ is reset to -1 so that the next address can be tried.
    if (error != 0) {
      const std::lock_guard lock(mutex_);
      ::close(fd_);
      fd_ = -1;
      if (shut_.load()) ThrowAborted();
      return error;
    }
    // Requests go out as a header block and large body pieces: waiting to coalesce them only
    // adds a delayed-acknowledgement pause.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return 0;
  }

  std::mutex mutex_;  // guards fd_ against Shutdown while Connect replaces it
  int fd_ = -1;
  // Once set to true, the flag is never reset, so a shut socket stays aborted.
  std::atomic<bool> shut_{false};
  WakePipe wake_;
};

class PosixListener final : public Listener {
 public:
  explicit PosixListener(std::uint16_t port) {
    // Non-blocking, so accept4 never blocks and every wait goes through poll together with the
    // wake pipe.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) ThrowSystem(errno);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd_, 128) != 0) {
      const int error = errno;
      CloseQuietly(fd_);
      ThrowSystem(error);
    }
    socklen_t length = sizeof(address);
    // Reads back the bound port. With port 0 the system picks one, and port() reports it.
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      const int error = errno;
      CloseQuietly(fd_);
      ThrowSystem(error);
    }
    port_ = ntohs(address.sin_port);
  }
  ~PosixListener() override { CloseQuietly(fd_); }
  PosixListener(const PosixListener&) = delete;
  PosixListener& operator=(const PosixListener&) = delete;

  std::uint16_t port() const override { return port_; }

  std::unique_ptr<Socket> Accept(std::chrono::milliseconds timeout) override {
    const auto deadline = DeadlineAfter(timeout);
    for (;;) {
      if (shut_.load()) return nullptr;
      // The accepted socket is made non-blocking and close-on-exec, as PosixSocket's send and
      // receive loops expect.
      const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // If the PosixSocket cannot be built, for instance because its WakePipe throws, the
        // accepted descriptor is closed rather than leaked.
        try {
          return std::make_unique<PosixSocket>(fd);
        } catch (...) {
          ::close(fd);
          throw;
        }
      }
      const int error = errno;
      // ECONNABORTED here means a client left before it was accepted, so the next pending client
      // is tried.
      if (error == EINTR || error == ECONNABORTED) continue;
      if (error != EAGAIN && error != EWOULDBLOCK) ThrowSystem(error);
      try {
        if (WaitFor(fd_, POLLIN, wake_, shut_, deadline) == WaitResult::kTimedOut) {
          return nullptr;
        }
      } catch (const SocketError&) {
        if (shut_.load()) return nullptr;
        throw;
      }
    }
  }

  // Sets only the flag and the pipe. The listening descriptor stays open until destruction.
  void Shutdown() noexcept override {
    shut_.store(true);
    wake_.Wake();
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> shut_{false};
  WakePipe wake_;
};

}  // namespace

// The socket starts unconnected; Connect must succeed before any send or receive.
std::unique_ptr<Socket> MakeTcpSocket() { return std::make_unique<PosixSocket>(); }

std::unique_ptr<Listener> ListenOnLoopback(std::uint16_t port) {
  return std::make_unique<PosixListener>(port);
}

}  // namespace vel::platform
