// The failures of the HTTP transport.
//
// Callers show a failure's kind by name (an administrator's answer reads
// "EIdHTTPProtocolException message: HTTP/1.1 404 Not Found *"), so the kinds and messages are
// the ones the booking server's operators have always seen from this service.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "platform/socket.h"

namespace vel::exchange {

inline constexpr const char* kProtocolErrorKind = "EIdHTTPProtocolException";
inline constexpr const char* kReadTimeoutKind = "EIdReadTimeout";
inline constexpr const char* kMaxLineKind = "EIdReadLnMaxLineLengthExceeded";
inline constexpr const char* kClosedGracefullyKind = "EIdConnClosedGracefully";
inline constexpr const char* kSocketErrorKind = "EIdSocketError";
inline constexpr const char* kReplyTooLargeKind = "EIdReplyTooLarge";

// Any failure of PostForm or DownloadFile.
class TransportError : public Error {
 public:
  TransportError(const std::string& message, const std::string& kind, std::string received = {})
      : Error(message, kind), received_(std::move(received)) {}

  // The reply text that had arrived when the request failed: empty, except when the failure
  // struck while the body of a reply in the 200s was being read (a time-out or a broken
  // connection mid-body); then the part of the body that had arrived.
  const std::string& received() const noexcept { return received_; }

 private:
  std::string received_;
};

// A reply outside the 200s, or a redirect: the message is the status line as received.
class HttpProtocolError : public TransportError {
 public:
  HttpProtocolError(const std::string& status_line, int status_code, std::string reply_body)
      : TransportError(status_line, kProtocolErrorKind),
        status_code_(status_code),
        reply_body_(std::move(reply_body)) {}

  int status_code() const noexcept { return status_code_; }
  const std::string& reply_body() const noexcept { return reply_body_; }

 private:
  int status_code_;
  std::string reply_body_;
};

// No data arrived within the read time-out: "Read Timeout".
TransportError ReadTimeoutError();
// A status or header line over the longest line: "Max line length exceeded.".
TransportError MaxLineLengthError();
// The server closed the connection before the status line: "Connection Closed Gracefully.".
TransportError ClosedGracefullyError();
// A reply beyond the size the request accepts: "Reply too large: more than <limit> bytes.".
TransportError ReplyTooLargeError(std::uint64_t limit);
// "Socket Error # " + number + CR LF + the system's message.
TransportError SocketFailure(const platform::SocketError& error);

}  // namespace vel::exchange
