// Reading an HTTP reply: status line, header block, body.
//
// The reader works on any ReplySource, so the same code runs over a live socket and over bytes
// in memory (the fuzz target). Every wait for bytes is bounded by the read time-out; a line
// longer than the longest line is refused before it is buffered whole, and a reply larger than
// the caller's limit is refused as soon as it is known to be, so no server can make the reader
// hold more than that limit. Nothing the server sends can make the reader crash or read out
// of bounds: a malformed reply is a failure with one of the transport's kinds, or a shorter
// body.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"

namespace vel::exchange {

// Where the reply's bytes come from.
class ReplySource {
 public:
  virtual ~ReplySource() = default;
  // Waits at most `timeout` for bytes; throws platform::SocketError when the connection breaks.
  virtual platform::Received Receive(std::span<char> buffer, std::chrono::milliseconds timeout) = 0;
};

// The longest status or header line taken, without its CR LF.
inline constexpr std::size_t kMaxLineLength = 16384;

struct ReplyTimeouts {
  std::chrono::milliseconds read{80000};       // every wait for a line or body bytes
  std::chrono::milliseconds error_body{2000};  // waits for the body of a failing reply
};

struct ReplyHeader {
  std::string name;
  std::string value;  // trimmed
};

struct Reply {
  std::string status_line;  // as received, without CR LF
  int status_code = -1;     // the second blank-separated word; -1 when it is not a number
  std::vector<ReplyHeader> headers;
  std::string body;
  bool connection_ended = false;  // the server closed the connection while we read

  // The first header of that name (letter case ignored), or nullptr.
  const std::string* FindHeader(std::string_view name) const;
};

// Reads one reply, skipping interim "100" replies. A status outside the 200s, a 300s status
// other than 304, or a Location header fails with HttpProtocolError, whose detail is the body
// read with the error-body time-out. A time-out, an over-long line, a close before the status
// line or a broken connection fails with TransportError; when that strikes inside the body of
// a reply in the 200s the error carries the body received so far. A body cut short by the
// server closing the connection is no failure.
//
// `max_size` bounds the whole reply: status lines, header lines and body together. A reply
// that would go beyond it (a Content-Length or chunk size that says so, or bytes that keep
// coming) fails with ReplyTooLargeError at once, carrying no body; the body of a failing
// status is cut at the limit.
Reply ReadReply(ReplySource& source, const ReplyTimeouts& timeouts, std::uint64_t max_size);

// Whether the connection may carry another request after `reply`: after HTTP/1.0 only when
// Connection or Proxy-Connection says "keep-alive"; after HTTP/1.1 unless one says "close";
// never when the server has closed it.
bool KeepsConnectionOpen(const Reply& reply, bool http11);

}  // namespace vel::exchange
