#include "exchange/url.h"

#include <gtest/gtest.h>

#include "core/error.h"

namespace vel::exchange {
namespace {

TEST(ParseUrl, TakesHostPortAndTargetAsWritten) {
  struct Case {
    const char* address;
    const char* host;
    int port;
    const char* target;
    const char* host_header;
    const char* absolute;
  };
  const Case cases[] = {
      {"http://booking.example/medic/server.php?id=7&pass=x", "booking.example", 80,
       "/medic/server.php?id=7&pass=x", "booking.example",
       "http://booking.example:80/medic/server.php?id=7&pass=x"},
      {"http://10.0.0.5:8080/a/b.php?q", "10.0.0.5", 8080, "/a/b.php?q", "10.0.0.5:8080",
       "http://10.0.0.5:8080/a/b.php?q"},
      {"http://localhost", "localhost", 80, "/", "localhost", "http://localhost:80/"},
      {"http://host:80/", "host", 80, "/", "host", "http://host:80/"},
      {"HTTP://Host.Example/x", "Host.Example", 80, "/x", "Host.Example",
       "HTTP://Host.Example:80/x"},
      {"http://host?id=1", "host", 80, "/?id=1", "host", "http://host:80/?id=1"},
      {"http://host:/x", "host", 80, "/x", "host", "http://host:80/x"},
      {"http://[::1]:9000/x", "[::1]", 9000, "/x", "[::1]:9000", "http://[::1]:9000/x"},
      // Query values go out exactly as stored: blanks, Cyrillic bytes, '%', '#', '\'.
      {"http://h/medic/server.php?id=a b&pass=\xCF\xE0\xF0%20#\\", "h", 80,
       "/medic/server.php?id=a b&pass=\xCF\xE0\xF0%20#\\", "h",
       "http://h:80/medic/server.php?id=a b&pass=\xCF\xE0\xF0%20#\\"},
  };
  for (const Case& c : cases) {
    const Url url = ParseUrl(c.address);
    EXPECT_EQ(url.host, c.host) << c.address;
    EXPECT_EQ(url.port, c.port) << c.address;
    EXPECT_EQ(url.target, c.target) << c.address;
    EXPECT_EQ(url.HostHeader(), c.host_header) << c.address;
    EXPECT_EQ(url.AbsoluteForm(), c.absolute) << c.address;
  }
  EXPECT_EQ(ParseUrl("http://[::1]:9000/").ConnectHost(), "::1");
  EXPECT_EQ(ParseUrl("http://h/").ConnectHost(), "h");
}

TEST(ParseUrl, RefusesGarbageWithAClearMessageThatHidesThePassword) {
  const std::string refused[] = {
      "",
      "booking.example/medic",
      "https://booking.example/",
      "ftp://x/",
      "http://",
      "http:///path",
      "http://:8080/",
      "http://host:0/",
      "http://host:65536/",
      "http://host:80a/",
      "http://host:123456/",
      "http://user:secret@host/",
      "http://ho st/",
      "http://h\xC0st/",
      "http://[::1/",
      "http://[]/",
      "http://[::1]x/",
      "http://host/?pass=secret\r\nX-Injected: 1",
      "http://host/?pass=secret\n",
      std::string("http://host/?pass=se\0cret", 25),
  };
  for (const std::string& address : refused) {
    try {
      ParseUrl(address);
      ADD_FAILURE() << "accepted: " << address;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Invalid URL: ", 0), 0u) << e.what();
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vel::exchange
