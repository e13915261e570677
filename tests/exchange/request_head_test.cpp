#include "exchange/request_head.h"

#include <gtest/gtest.h>

#include "exchange/base64.h"

namespace vel::exchange {
namespace {

const char* kType = "multipart/form-data; boundary=--------120826210507042";

TEST(RequestHead, DirectPost) {
  const Url url = ParseUrl("http://booking.example/medic/server.php?id=12&pass=abc");
  EXPECT_EQ(PostRequestHead(url, ProxySettings{}, kType, 191),
            "POST /medic/server.php?id=12&pass=abc HTTP/1.0\r\n"
            "Connection: keep-alive\r\n"
            "Content-Type: multipart/form-data; boundary=--------120826210507042\r\n"
            "Content-Length: 191\r\n"
            "Host: booking.example\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "\r\n");
}

TEST(RequestHead, PostThroughAProxyWithBasicAuthentication) {
  const Url url = ParseUrl("http://booking.example/medic/server.php?id=12&pass=abc");
  ProxySettings proxy{"proxy.local", 3128, "Aladdin", "open sesame", true};
  EXPECT_EQ(PostRequestHead(url, proxy, kType, 5),
            "POST http://booking.example:80/medic/server.php?id=12&pass=abc HTTP/1.0\r\n"
            "Content-Type: multipart/form-data; boundary=--------120826210507042\r\n"
            "Content-Length: 5\r\n"
            "Proxy-Connection: keep-alive\r\n"
            "Host: booking.example\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
            "\r\n");
  // Empty credentials still go out once basic authentication is on; without it, none.
  proxy.user_name.clear();
  proxy.password.clear();
  EXPECT_NE(PostRequestHead(url, proxy, kType, 5).find("Proxy-Authorization: Basic Og==\r\n"),
            std::string::npos);
  proxy.basic_authentication = false;
  EXPECT_EQ(PostRequestHead(url, proxy, kType, 5).find("Proxy-Authorization"), std::string::npos);
}

TEST(RequestHead, GetDirectAndThroughAProxy) {
  const Url url = ParseUrl("http://update.example:8081/upload/vel_service.zip?123");
  EXPECT_EQ(GetRequestHead(url, ProxySettings{}),
            "GET /upload/vel_service.zip?123 HTTP/1.1\r\n"
            "Connection: keep-alive\r\n"
            "Host: update.example:8081\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "\r\n");
  const ProxySettings proxy{"10.1.1.1", 8080, "u", "p", true};
  EXPECT_EQ(GetRequestHead(url, proxy),
            "GET http://update.example:8081/upload/vel_service.zip?123 HTTP/1.1\r\n"
            "Proxy-Connection: keep-alive\r\n"
            "Host: update.example:8081\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "Proxy-Authorization: Basic dTpw\r\n"
            "\r\n");
}

TEST(RequestHead, ProxyCredentialsNeverGoToADirectServer) {
  const Url url = ParseUrl("http://booking.example/");
  const ProxySettings no_server{"", 8080, "user", "secret", true};
  EXPECT_EQ(GetRequestHead(url, no_server).find("Proxy-"), std::string::npos);
}

TEST(Base64, EncodesWithPaddingAndNoLineBreaks) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFF\xFE\x00", 3), "//4A"},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(Base64Encode(plain), encoded);
  const std::string long_text(200, 'x');
  EXPECT_EQ(Base64Encode(long_text).find('\n'), std::string::npos);
  EXPECT_EQ(Base64Encode(long_text).size(), 268u);
}

}  // namespace
}  // namespace vel::exchange
