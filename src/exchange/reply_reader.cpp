#include "exchange/reply_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/ascii_case.h"
#include "core/text.h"
#include "exchange/transport_error.h"

namespace vel::exchange {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
static_assert(kBufferSize > kMaxLineLength + 2, "a whole line must fit in the buffer");

// Buffered input over a ReplySource with line reading. Every byte handed out counts against
// the reply's size limit.
class Input {
 public:
  Input(ReplySource& source, std::chrono::milliseconds timeout, std::uint64_t max_size)
      : source_(source), timeout_(timeout), max_size_(max_size), buffer_(kBufferSize) {}

  void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  bool ended() const { return ended_; }

  // A line up to LF, a CR right before the LF dropped. False when the connection ended first;
  // `line` then holds the bytes of the unfinished line.
  bool ReadLine(std::string& line) {
    line.clear();
    std::size_t scanned = 0;
    for (;;) {
      const char* start = buffer_.data() + begin_;
      const std::size_t pending = end_ - begin_;
      const void* lf = std::memchr(start + scanned, '\n', pending - scanned);
      if (lf != nullptr) {
        std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        const std::size_t taken = length + 1;
        if (length > 0 && start[length - 1] == '\r') --length;
        if (length > kMaxLineLength) throw MaxLineLengthError();
        Take(taken);
        begin_ += taken;
        line.assign(start, length);
        return true;
      }
      // Even if the last byte is a CR that the LF will drop, the line is already too long.
      if (pending > kMaxLineLength + 1) throw MaxLineLengthError();
      scanned = pending;
      if (!Fill()) {
        Take(end_ - begin_);
        line.assign(buffer_.data() + begin_, end_ - begin_);
        begin_ = end_;
        return false;
      }
    }
  }

  // Appends `count` bytes to `out`; false when the connection ended before all had arrived.
  // A count beyond the limit fails before anything is read.
  bool ReadExactly(std::string& out, std::uint64_t count) {
    if (count > room()) throw ReplyTooLargeError(max_size_);
    while (count > 0) {
      if (begin_ == end_ && !Fill()) return false;
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - begin_));
      Take(take);
      out.append(buffer_.data() + begin_, take);
      begin_ += take;
      count -= take;
    }
    return true;
  }

  void ReadUntilClose(std::string& out) {
    for (;;) {
      if (begin_ == end_ && !Fill()) return;
      // What fits is kept, so that a failing reply's explanation is cut at the limit.
      const std::size_t pending = end_ - begin_;
      const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(pending, room()));
      Take(take);
      out.append(buffer_.data() + begin_, take);
      begin_ += take;
      if (take < pending) throw ReplyTooLargeError(max_size_);
    }
  }

 private:
  std::uint64_t room() const { return max_size_ - taken_; }
  void Take(std::uint64_t count) {
    if (count > room()) throw ReplyTooLargeError(max_size_);
    taken_ += count;
  }

  // Receives more bytes behind the pending ones; false when the connection has ended.
  bool Fill() {
    if (ended_) return false;
    if (begin_ == end_) {
      begin_ = end_ = 0;
    } else if (end_ == buffer_.size()) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    platform::Received received;
    try {
      received = source_.Receive(std::span(buffer_).subspan(end_), timeout_);
    } catch (const platform::SocketError& error) {
      throw SocketFailure(error);
    }
    switch (received.status) {
      case platform::ReceiveStatus::kData:
        end_ += std::min(received.size, buffer_.size() - end_);
        return true;
      case platform::ReceiveStatus::kClosed:
        ended_ = true;
        return false;
      case platform::ReceiveStatus::kTimedOut:
        break;
    }
    throw ReadTimeoutError();
  }

  ReplySource& source_;
  std::chrono::milliseconds timeout_;
  const std::uint64_t max_size_;
  std::uint64_t taken_ = 0;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

int ParseStatusCode(std::string_view line) {
  // The second word, words being separated by blanks.
  auto skip_blanks = [&line] {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  };
  skip_blanks();
  const auto first_end = line.find(' ');
  if (first_end == std::string_view::npos) return -1;
  line.remove_prefix(first_end);
  skip_blanks();
  const std::string_view word = line.substr(0, line.find(' '));
  return ParseInt32(word).value_or(-1);
}

void AddHeaderLine(std::string_view line, std::vector<ReplyHeader>& headers) {
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    // A folded line continues the value before it.
    if (!headers.empty()) {
      const std::string_view more = Trim(line);
      if (!more.empty()) headers.back().value.append(" ").append(more);
    }
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  headers.push_back(ReplyHeader{std::string(Trim(line.substr(0, colon))),
                                std::string(Trim(line.substr(colon + 1)))});
}

// Header lines up to the first empty line; a close in the middle ends the block there.
void ReadHeaders(Input& in, std::vector<ReplyHeader>& headers) {
  std::string line;
  for (;;) {
    const bool complete = in.ReadLine(line);
    if (!complete) {
      if (!line.empty()) AddHeaderLine(line, headers);
      return;
    }
    if (line.empty()) return;
    AddHeaderLine(line, headers);
  }
}

// The hexadecimal number before the first blank (or chunk extension) of a chunk-size line;
// 0 when there is none, which ends the body.
std::uint64_t ParseChunkSize(std::string_view line) {
  const std::string_view digits = Trim(line.substr(0, line.find_first_of(" \t;")));
  if (digits.empty() || digits.size() > 15) return 0;
  std::uint64_t size = 0;
  for (const char c : digits) {
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    } else {
      return 0;
    }
    size = size * 16 + static_cast<std::uint64_t>(value);
  }
  return size;
}

void ReadChunked(Input& in, std::string& out) {
  std::string line;
  for (;;) {
    if (!in.ReadLine(line)) return;
    const std::uint64_t size = ParseChunkSize(line);
    if (size == 0) {
      // The last chunk: what follows up to the empty line (trailers) belongs to this reply.
      while (in.ReadLine(line) && !line.empty()) {
      }
      return;
    }
    if (!in.ReadExactly(out, size)) return;
    if (!in.ReadLine(line)) return;  // the CR LF closing the chunk's data
  }
}

// Appends the body to `out`, which keeps what arrived when a failure is thrown.
void ReadBody(Input& in, const Reply& reply, std::string& out) {
  if (reply.status_code == 204) return;
  const std::string* length_header = reply.FindHeader("Content-Length");
  const std::optional<std::int64_t> length =
      length_header != nullptr ? ParseInt64(Trim(*length_header)) : std::nullopt;
  if (length && *length > 0) {
    in.ReadExactly(out, static_cast<std::uint64_t>(*length));
    return;
  }
  const std::string* coding = reply.FindHeader("Transfer-Encoding");
  if (coding != nullptr && AsciiLowered(*coding).find("chunked") != std::string::npos) {
    ReadChunked(in, out);
    return;
  }
  // Without any Content-Length the body runs until the server closes; with a length of 0 (or
  // one that is not a number) there is none.
  if (length_header == nullptr) in.ReadUntilClose(out);
}

}  // namespace

const std::string* Reply::FindHeader(std::string_view name) const {
  for (const ReplyHeader& header : headers) {
    if (AsciiEqualsNoCase(header.name, name)) return &header.value;
  }
  return nullptr;
}

Reply ReadReply(ReplySource& source, const ReplyTimeouts& timeouts, std::uint64_t max_size) {
  Input in(source, timeouts.read, max_size);
  Reply reply;
  do {
    if (!in.ReadLine(reply.status_line)) throw ClosedGracefullyError();
    reply.status_code = ParseStatusCode(reply.status_line);
    reply.headers.clear();
    ReadHeaders(in, reply.headers);
  } while (reply.status_code == 100);

  const int code = reply.status_code;
  const bool redirect =
      (code >= 300 && code <= 399 && code != 304) || reply.FindHeader("Location") != nullptr;
  if (redirect || code < 200 || code > 299) {
    // The body only explains the failure: a short wait is enough, and what fits within the
    // limit.
    in.set_timeout(timeouts.error_body);
    std::string detail;
    try {
      ReadBody(in, reply, detail);
    } catch (const TransportError&) {
    }
    throw HttpProtocolError(reply.status_line, code, std::move(detail));
  }

  try {
    ReadBody(in, reply, reply.body);
  } catch (const TransportError& error) {
    // A reply too large is refused whole: no part of it may be taken for a command.
    if (error.kind() == kReplyTooLargeKind) throw;
    throw TransportError(error.what(), error.kind(), std::move(reply.body));
  }
  reply.connection_ended = in.ended();
  return reply;
}

bool KeepsConnectionOpen(const Reply& reply, bool http11) {
  if (reply.connection_ended) return false;
  auto says = [&reply](std::string_view header, std::string_view word) {
    const std::string* value = reply.FindHeader(header);
    return value != nullptr && AsciiEqualsNoCase(Trim(*value), word);
  };
  if (http11) return !says("Connection", "close") && !says("Proxy-Connection", "close");
  return says("Connection", "keep-alive") || says("Proxy-Connection", "keep-alive");
}

}  // namespace vel::exchange
