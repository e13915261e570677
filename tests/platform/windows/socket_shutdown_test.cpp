// Winsock's side of the socket contract: the error numbers are Winsock codes and the messages
// the system's text. (The portable socket tests run against this backend too.)
#include <gtest/gtest.h>

#include <thread>

#include "platform/socket.h"

namespace vel::platform {
namespace {

TEST(WinsockSocket, ShutdownWakesABlockedReceiveWithTheWinsockAbortCode) {
  EXPECT_EQ(ConnectionAbortedErrorNumber(), 10053);  // WSAECONNABORTED
  EXPECT_EQ(TimedOutErrorNumber(), 10060);           // WSAETIMEDOUT
  auto listener = ListenOnLoopback();
  auto client = MakeTcpSocket();
  client->Connect("127.0.0.1", listener->port());
  auto served = listener->Accept(std::chrono::seconds(10));
  ASSERT_NE(served, nullptr);

  std::optional<SocketError> failure;
  ReceiveStatus status = ReceiveStatus::kData;
  std::thread receiver([&] {
    char buffer[16];
    try {
      status = client->Receive(buffer, std::chrono::minutes(10)).status;
    } catch (const SocketError& e) {
      failure = e;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  client->Shutdown();
  receiver.join();
  ASSERT_TRUE(failure.has_value()) << "Receive returned " << static_cast<int>(status);
  EXPECT_EQ(failure->number(), 10053);
  EXPECT_FALSE(failure->system_message().empty());
  // The system's text, or the backend's own where the system has none (Wine).
  EXPECT_EQ(failure->system_message().find("System error"), std::string::npos);
}

TEST(WinsockSocket, RefusedConnectCarriesTheWinsockCode) {
  auto listener = ListenOnLoopback();
  const std::uint16_t port = listener->port();
  listener.reset();
  auto client = MakeTcpSocket();
  try {
    client->Connect("127.0.0.1", port);
    FAIL() << "connected to a closed port";
  } catch (const SocketError& e) {
    EXPECT_EQ(e.number(), 10061);  // WSAECONNREFUSED
    EXPECT_FALSE(e.system_message().empty());
  }
}

}  // namespace
}  // namespace vel::platform
