#include "exchange/reply_reader.h"

#include <gtest/gtest.h>

#include <deque>
#include <variant>

#include "exchange/transport_error.h"

namespace vel::exchange {
namespace {

using std::chrono::milliseconds;

// Bytes in memory, handed out in the pieces a test chooses, then a scripted ending.
class ScriptedSource final : public ReplySource {
 public:
  enum class End { kClose, kTimeout, kReset };
  struct Timeout {};

  ScriptedSource& Bytes(std::string piece) {
    steps_.emplace_back(std::move(piece));
    return *this;
  }
  ScriptedSource& Stall() {
    steps_.emplace_back(Timeout{});
    return *this;
  }
  ScriptedSource& Then(End end) {
    end_ = end;
    return *this;
  }

  platform::Received Receive(std::span<char> buffer, milliseconds timeout) override {
    waits_.push_back(timeout);
    while (!steps_.empty()) {
      if (std::holds_alternative<Timeout>(steps_.front())) {
        steps_.pop_front();
        return {platform::ReceiveStatus::kTimedOut, 0};
      }
      std::string& piece = std::get<std::string>(steps_.front());
      if (piece.empty()) {
        steps_.pop_front();
        continue;
      }
      const std::size_t n = std::min(piece.size(), buffer.size());
      piece.copy(buffer.data(), n);
      piece.erase(0, n);
      return {platform::ReceiveStatus::kData, n};
    }
    switch (end_) {
      case End::kClose:
        return {platform::ReceiveStatus::kClosed, 0};
      case End::kTimeout:
        return {platform::ReceiveStatus::kTimedOut, 0};
      case End::kReset:
        break;
    }
    throw platform::SocketError(104, "Connection reset by peer");
  }

  const std::vector<milliseconds>& waits() const { return waits_; }

 private:
  std::deque<std::variant<std::string, Timeout>> steps_;
  End end_ = End::kClose;
  std::vector<milliseconds> waits_;
};

const ReplyTimeouts kTimeouts{milliseconds(80000), milliseconds(2000)};
constexpr std::uint64_t kNoLimit = UINT64_MAX;

Reply Read(const std::string& bytes, ScriptedSource::End end = ScriptedSource::End::kClose) {
  ScriptedSource source;
  source.Bytes(bytes).Then(end);
  return ReadReply(source, kTimeouts, kNoLimit);
}

TEST(ReadReply, BodyShapesOfSuccessfulReplies) {
  struct Case {
    const char* name;
    std::string bytes;
    ScriptedSource::End end;
    int code;
    std::string body;
    bool ended;
  };
  using E = ScriptedSource::End;
  const Case cases[] = {
      {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", E::kTimeout, 200,
       "hello", false},
      {"length with blanks", "HTTP/1.1 200 OK\r\nContent-Length:   3  \r\n\r\nabc", E::kTimeout,
       200, "abc", false},
      {"length zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", E::kTimeout, 200, "", false},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\nabc", E::kTimeout, 200,
       "", false},
      {"status 204", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", E::kTimeout, 204, "",
       false},
      {"until close", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nall of\r\nthis", E::kClose, 200,
       "all of\r\nthis", true},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n7 ; ext\r\n, world\r\n0\r\n\r\n",
       E::kTimeout, 200, "hello, world", false},
      {"chunked upper case, extension, trailer",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, CHUNKED\r\n\r\n"
       "A;name=v\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n",
       E::kTimeout, 200, "0123456789", false},
      {"chunked with length 0",
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n"
       "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       E::kTimeout, 200, "abc", false},
      {"chunk size not hexadecimal ends the body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n\r\n", E::kTimeout,
       200, "abc", false},
      {"chunked cut by close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc",
       E::kClose, 200, "abc", true},
      {"length cut short by close", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", E::kClose,
       200, "abc", true},
      {"100 then 200",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nX: y\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       E::kTimeout, 200, "ok", false},
      {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", E::kTimeout, 200, "ok",
       false},
      {"close inside the header block", "HTTP/1.1 200 OK\r\nServer: half", E::kClose, 200, "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply;
    try {
      reply = Read(c.bytes, c.end);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(reply.status_code, c.code);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.connection_ended, c.ended);
  }
}

TEST(ReadReply, BodyArrivingByteByByteIsWhole) {
  const std::string nul(1, '\0');
  const std::string body = "abcdefghijklmnopqrstuvwxyz\r\n" + nul + "\xFF";
  const std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\n" +
                            body.substr(0, 26) + "\r\n4\r\n" + body.substr(26) + "\r\n0\r\n\r\n";
  ScriptedSource source;
  for (const char c : reply) source.Bytes(std::string(1, c));
  source.Then(ScriptedSource::End::kTimeout);
  EXPECT_EQ(ReadReply(source, kTimeouts, kNoLimit).body, body);
}

TEST(ReadReply, StatusLineAndHeaders) {
  const Reply reply = Read(
      "HTTP/1.1 299 Fine Indeed\r\nX-One:  a \r\n\tfolded\r\nno colon here\r\nx-one: second\r\n"
      "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(reply.status_line, "HTTP/1.1 299 Fine Indeed");
  EXPECT_EQ(reply.status_code, 299);
  ASSERT_NE(reply.FindHeader("x-ONE"), nullptr);
  EXPECT_EQ(*reply.FindHeader("x-ONE"), "a folded");
  EXPECT_EQ(reply.FindHeader("no colon here"), nullptr);
}

TEST(ReadReply, FailingStatusCarriesStatusLineCodeAndBody) {
  struct Case {
    std::string bytes;
    int code;
    std::string message;
    std::string detail;
  };
  const Case cases[] = {
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nno script", 404,
       "HTTP/1.1 404 Not Found", "no script"},
      {"HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\nContent-Length: 5\r\n\r\nmoved", 302,
       "HTTP/1.1 302 Found", "moved"},
      {"HTTP/1.1 200 OK\r\nLocation: http://elsewhere/\r\nContent-Length: 2\r\n\r\nok", 200,
       "HTTP/1.1 200 OK", "ok"},
      {"HTTP/1.1 304 Not Modified\r\n\r\n", 304, "HTTP/1.1 304 Not Modified", ""},
      {"HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n", 301, "HTTP/1.1 301 Moved", ""},
      {"HTTP/1.0 407 Proxy Authentication Required\r\n\r\ndenied", 407,
       "HTTP/1.0 407 Proxy Authentication Required", "denied"},
      {"HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nboom\r\n0\r\n\r\n", 500,
       "HTTP/1.1 500 Oops", "boom"},
      {"HTTP/1.1 abc Weird\r\n\r\n", -1, "HTTP/1.1 abc Weird", ""},
      {"HTTP/1.1\r\n\r\n", -1, "HTTP/1.1", ""},
      {"garbage\r\n\r\n", -1, "garbage", ""},
      {"HTTP/1.1 101 Switching\r\n\r\n", 101, "HTTP/1.1 101 Switching", ""},
      {"HTTP/1.1 99999999999 Big\r\n\r\n", -1, "HTTP/1.1 99999999999 Big", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    try {
      Read(c.bytes);
      ADD_FAILURE() << "no failure";
    } catch (const HttpProtocolError& e) {
      EXPECT_EQ(e.kind(), "EIdHTTPProtocolException");
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.status_code(), c.code);
      EXPECT_EQ(e.reply_body(), c.detail);
      EXPECT_EQ(e.received(), "");
    }
  }
}

TEST(ReadReply, FailingReplyBodyIsReadWithTheShortTimeout) {
  ScriptedSource source;
  source.Bytes("HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\npart").Stall().Bytes("never");
  try {
    ReadReply(source, kTimeouts, kNoLimit);
    ADD_FAILURE() << "no failure";
  } catch (const HttpProtocolError& e) {
    EXPECT_EQ(e.reply_body(), "part");
  }
  ASSERT_GE(source.waits().size(), 2u);
  EXPECT_EQ(source.waits().front(), milliseconds(80000));
  EXPECT_EQ(source.waits().back(), milliseconds(2000));
}

void ExpectFailure(ScriptedSource& source, const std::string& kind, const std::string& message,
                   const std::string& received) {
  try {
    ReadReply(source, kTimeouts, kNoLimit);
    ADD_FAILURE() << "no failure";
  } catch (const HttpProtocolError& e) {
    ADD_FAILURE() << "protocol error " << e.what();
  } catch (const TransportError& e) {
    EXPECT_EQ(e.kind(), kind);
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(e.received(), received);
  }
}

TEST(ReadReply, TransportFailures) {
  using E = ScriptedSource::End;
  struct Case {
    const char* name;
    std::string bytes;
    E end;
    const char* kind;
    const char* message;
    std::string received;
  };
  const Case cases[] = {
      {"nothing at all", "", E::kClose, "EIdConnClosedGracefully", "Connection Closed Gracefully.",
       ""},
      {"half a status line", "HTTP/1.1 200", E::kClose, "EIdConnClosedGracefully",
       "Connection Closed Gracefully.", ""},
      {"silent server", "", E::kTimeout, "EIdReadTimeout", "Read Timeout", ""},
      {"stall in headers", "HTTP/1.1 200 OK\r\nX: 1", E::kTimeout, "EIdReadTimeout", "Read Timeout",
       ""},
      {"stall in a 2xx body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", E::kTimeout,
       "EIdReadTimeout", "Read Timeout", "abc"},
      {"stall until close", "HTTP/1.1 200 OK\r\n\r\nsome", E::kTimeout, "EIdReadTimeout",
       "Read Timeout", "some"},
      {"stall in chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
       E::kTimeout, "EIdReadTimeout", "Read Timeout", "ab"},
      {"reset in a 2xx body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", E::kReset,
       "EIdSocketError", "Socket Error # 104\r\nConnection reset by peer", "abc"},
      {"reset before anything", "", E::kReset, "EIdSocketError",
       "Socket Error # 104\r\nConnection reset by peer", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSource source;
    source.Bytes(c.bytes).Then(c.end);
    ExpectFailure(source, c.kind, c.message, c.received);
  }
}

TEST(ReadReply, LongestLineIs16384Characters) {
  const std::string longest(16384, 'v');
  EXPECT_EQ(*Read("HTTP/1.1 200 OK\r\nX: " + longest.substr(3) + "\r\nContent-Length: 0\r\n\r\n")
                 .FindHeader("X"),
            longest.substr(3));
  EXPECT_EQ(
      Read("HTTP/1.1 200 OK\n" + std::string(16384, 'h') + "\nContent-Length: 0\n\n").status_code,
      200);
  const char* kind = "EIdReadLnMaxLineLengthExceeded";
  const char* message = "Max line length exceeded.";
  for (const std::string& bytes : {
           "HTTP/1.1 200 OK\r\nX: " + std::string(16382, 'v') + "\r\n\r\n",
           "HTTP/1.1 200 " + std::string(16400, 'S') + "\r\n\r\n",
           // Never ends: refused without waiting for the rest.
           "HTTP/1.1 200 OK\r\nX: " + std::string(200000, 'v'),
       }) {
    ScriptedSource source;
    source.Bytes(bytes).Then(ScriptedSource::End::kTimeout);
    ExpectFailure(source, kind, message, "");
  }
  // A chunk-size line is a line too.
  ScriptedSource source;
  source.Bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(20000, '0'))
      .Then(ScriptedSource::End::kTimeout);
  ExpectFailure(source, kind, message, "");
}

// Hands out a reply head, then the same piece for ever, counting what it handed out.
class EndlessSource final : public ReplySource {
 public:
  EndlessSource(std::string head, std::string piece)
      : pending_(std::move(head)), piece_(std::move(piece)) {}

  platform::Received Receive(std::span<char> buffer, milliseconds) override {
    if (pending_.empty()) pending_ = piece_;
    const std::size_t n = std::min(pending_.size(), buffer.size());
    pending_.copy(buffer.data(), n);
    pending_.erase(0, n);
    handed_out_ += n;
    return {platform::ReceiveStatus::kData, n};
  }
  std::uint64_t handed_out() const { return handed_out_; }

 private:
  std::string pending_;
  std::string piece_;
  std::uint64_t handed_out_ = 0;
};

void ExpectTooLarge(ReplySource& source, std::uint64_t limit) {
  try {
    const Reply reply = ReadReply(source, kTimeouts, limit);
    ADD_FAILURE() << "read " << reply.body.size() << " bytes";
  } catch (const HttpProtocolError& e) {
    ADD_FAILURE() << "protocol error " << e.what();
  } catch (const TransportError& e) {
    EXPECT_EQ(e.kind(), "EIdReplyTooLarge");
    EXPECT_EQ(e.what(), "Reply too large: more than " + std::to_string(limit) + " bytes.");
    // Nothing of a refused reply may reach the command dispatcher.
    EXPECT_EQ(e.received(), "");
  }
}

std::string Repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(ReadReply, ReplyBeyondTheLimitFailsWithoutItsBody) {
  // 39 bytes of head and 61 of body: exactly the limit.
  const std::string fits = "HTTP/1.1 200 OK\r\nContent-Length: 61\r\n\r\n" + std::string(61, 'b');
  ASSERT_EQ(fits.size(), 100u);
  {
    ScriptedSource source;
    source.Bytes(fits).Then(ScriptedSource::End::kTimeout);
    EXPECT_EQ(ReadReply(source, kTimeouts, 100).body, std::string(61, 'b'));
  }
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"one byte over", "HTTP/1.1 200 OK\r\nContent-Length: 62\r\n\r\n" + std::string(62, 'b')},
      {"a length that says so, body never sent", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"},
      {"until close", "HTTP/1.1 200 OK\r\n\r\n" + std::string(200, 'b')},
      {"one large chunk, never sent",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffff\r\n"},
      {"many small chunks",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Repeated("2\r\nab\r\n", 40)},
      {"header lines without end", "HTTP/1.1 200 OK\r\n" + Repeated("X-Pad: padding\r\n", 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSource source;
    // A stall would fail the request otherwise: the limit must strike first.
    source.Bytes(c.bytes).Then(ScriptedSource::End::kTimeout);
    ExpectTooLarge(source, 100);
  }
}

TEST(ReadReply, EndlessRepliesStopAtTheLimit) {
  constexpr std::uint64_t kLimit = 1024 * 1024;
  struct Case {
    const char* name;
    std::string head;
    std::string piece;
  };
  const Case cases[] = {
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
       "1000\r\n" + std::string(4096, 'c') + "\r\n"},
      {"until close", "HTTP/1.1 200 OK\r\n\r\n", std::string(4096, 'u')},
      {"interim replies", "", "HTTP/1.1 100 Continue\r\nX: y\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndlessSource source(c.head, c.piece);
    ExpectTooLarge(source, kLimit);
    // The reader held at most the limit and one buffer of read-ahead.
    EXPECT_LE(source.handed_out(), kLimit + 64 * 1024);
  }
}

TEST(ReadReply, BodyOfAFailingStatusIsCutAtTheLimit) {
  EndlessSource source("HTTP/1.1 500 Oops\r\n\r\n", std::string(1000, 'e'));
  try {
    ReadReply(source, kTimeouts, 10000);
    ADD_FAILURE() << "no failure";
  } catch (const HttpProtocolError& e) {
    EXPECT_EQ(e.what(), std::string("HTTP/1.1 500 Oops"));
    EXPECT_EQ(e.reply_body(), std::string(10000 - 21, 'e'));
  }
}

TEST(KeepsConnectionOpen, FollowsTheRulesOfEachProtocol) {
  struct Case {
    const char* headers;
    bool http10;
    bool http11;
  };
  const Case cases[] = {
      {"", false, true},
      {"Connection: keep-alive\r\n", true, true},
      {"Connection:  Keep-Alive \r\n", true, true},
      {"Proxy-Connection: keep-alive\r\n", true, true},
      {"Connection: close\r\n", false, false},
      {"Proxy-Connection: CLOSE\r\n", false, false},
      {"Connection: keep-alive, x\r\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    const Reply reply =
        Read(std::string("HTTP/1.1 200 OK\r\n") + c.headers + "Content-Length: 0\r\n\r\n",
             ScriptedSource::End::kTimeout);
    EXPECT_EQ(KeepsConnectionOpen(reply, false), c.http10);
    EXPECT_EQ(KeepsConnectionOpen(reply, true), c.http11);
  }
  const Reply closed = Read("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\nuntil close");
  EXPECT_FALSE(KeepsConnectionOpen(closed, false));
  EXPECT_FALSE(KeepsConnectionOpen(closed, true));
}

}  // namespace
}  // namespace vel::exchange
