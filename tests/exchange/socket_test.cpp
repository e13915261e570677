// The socket seam the transport stands on: waits that end, and a Shutdown from another thread
// that wakes whatever the owner is blocked in.
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace vel::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct Pair {
  std::unique_ptr<Listener> listener = ListenOnLoopback(0);
  std::unique_ptr<Socket> client = MakeTcpSocket();
  std::unique_ptr<Socket> server;
  Pair() {
    client->Connect("127.0.0.1", listener->port());
    server = listener->Accept(seconds(30));
  }
};

std::string ReceiveSome(Socket& socket) {
  char buffer[256];
  const Received received = socket.Receive(std::span(buffer), seconds(30));
  EXPECT_EQ(received.status, ReceiveStatus::kData);
  return std::string(buffer, received.size);
}

TEST(Socket, BytesTravelBothWaysAndCloseIsSeen) {
  Pair pair;
  ASSERT_NE(pair.server, nullptr);
  pair.client->SendAll("hello", seconds(30));
  EXPECT_EQ(ReceiveSome(*pair.server), "hello");
  pair.server->SendAll(std::string("\0\xFF", 2), seconds(30));
  EXPECT_EQ(ReceiveSome(*pair.client), std::string("\0\xFF", 2));
  pair.server->Shutdown();
  char buffer[16];
  EXPECT_EQ(pair.client->Receive(std::span(buffer), seconds(30)).status, ReceiveStatus::kClosed);
}

TEST(Socket, ReceiveTimesOutWhenNothingArrives) {
  Pair pair;
  char buffer[16];
  EXPECT_EQ(pair.client->Receive(std::span(buffer), milliseconds(50)).status,
            ReceiveStatus::kTimedOut);
}

TEST(Socket, ShutdownFromAnotherThreadWakesABlockedReceive) {
  Pair pair;
  auto blocked = std::async(std::launch::async, [&] {
    char buffer[16];
    try {
      pair.client->Receive(std::span(buffer), std::chrono::hours(1));
    } catch (const SocketError& e) {
      return e.number();
    }
    return 0;
  });
  std::this_thread::sleep_for(milliseconds(50));
  pair.client->Shutdown();
  ASSERT_EQ(blocked.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_EQ(blocked.get(), ConnectionAbortedErrorNumber());
  // Every later call fails the same way; Shutdown may come again.
  pair.client->Shutdown();
  EXPECT_THROW(pair.client->SendAll("x", seconds(1)), SocketError);
  EXPECT_FALSE(pair.client->StillOpen());
}

TEST(Socket, ShutdownBeforeConnectMakesConnectFail) {
  const auto listener = ListenOnLoopback(0);
  const auto socket = MakeTcpSocket();
  socket->Shutdown();
  try {
    socket->Connect("127.0.0.1", listener->port());
    ADD_FAILURE() << "connected";
  } catch (const SocketError& e) {
    EXPECT_EQ(e.number(), ConnectionAbortedErrorNumber());
  }
}

TEST(Socket, SendThatCannotProceedTimesOut) {
  Pair pair;
  // The server never reads: once both buffers are full the send must give up.
  const std::string block(1 << 20, 'x');
  try {
    for (int i = 0; i < 1000; ++i) pair.client->SendAll(block, milliseconds(200));
    ADD_FAILURE() << "a gigabyte went into a socket nobody reads";
  } catch (const SocketError& e) {
    EXPECT_EQ(e.number(), TimedOutErrorNumber());
  }
}

TEST(Socket, StillOpenOnlyWhileCleanAndConnected) {
  Pair pair;
  EXPECT_FALSE(MakeTcpSocket()->StillOpen());
  EXPECT_TRUE(pair.client->StillOpen());
  pair.server->SendAll("stray", seconds(30));
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(pair.client->StillOpen()) << "unread bytes would spoil the next reply";
  Pair other;
  other.server->Shutdown();
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(other.client->StillOpen());
}

TEST(Listener, AcceptTimesOutAndShutdownWakesIt) {
  const auto listener = ListenOnLoopback(0);
  EXPECT_NE(listener->port(), 0);
  EXPECT_EQ(listener->Accept(milliseconds(30)), nullptr);
  auto blocked = std::async(std::launch::async,
                            [&] { return listener->Accept(std::chrono::hours(1)) == nullptr; });
  std::this_thread::sleep_for(milliseconds(50));
  listener->Shutdown();
  ASSERT_EQ(blocked.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_TRUE(blocked.get());
}

TEST(Socket, ConnectFailuresCarryTheSystemsNumberAndMessage) {
  std::uint16_t closed_port;
  { closed_port = ListenOnLoopback(0)->port(); }
  try {
    MakeTcpSocket()->Connect("127.0.0.1", closed_port);
    ADD_FAILURE() << "connected";
  } catch (const SocketError& e) {
#ifdef _WIN32
    EXPECT_EQ(e.number(), 10061);  // WSAECONNREFUSED
    EXPECT_FALSE(e.system_message().empty());
#else
    EXPECT_EQ(e.number(), 111);
    EXPECT_EQ(e.system_message(), "Connection refused");
#endif
  }
}

}  // namespace
}  // namespace vel::platform
