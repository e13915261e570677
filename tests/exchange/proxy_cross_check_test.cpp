// The client through a real forward proxy (tinyproxy) to a loopback server: the proxy must
// understand the absolute request form and the Basic credentials, and carry the bytes intact.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "exchange/http_client.h"
#include "exchange/transport_error.h"
#include "support/loopback_http_server.h"
#include "tinyproxy_process.h"

namespace vel::exchange {
namespace {

using testing::LoopbackHttpServer;
using testing::ServerConnection;

class ThroughTinyproxy : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      proxy_ = std::make_unique<testing::TinyproxyProcess>("velproxy", "s3cret");
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
  }
  std::unique_ptr<testing::TinyproxyProcess> proxy_;
};

std::string Binary(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

TEST_F(ThroughTinyproxy, CarriesAPostFormAndADownload) {
  const std::string download = Binary(300000);
  LoopbackHttpServer server([&download](ServerConnection& connection) {
    while (const auto request = connection.ReadRequest()) {
      if (request->request_line.rfind("POST ", 0) == 0) {
        connection.Send("HTTP/1.0 200 OK\r\nContent-Length: 15\r\n\r\n123&zapis&1&2&3");
      } else {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(download.size()) +
                        "\r\n\r\n" + download);
      }
    }
  });
  HttpClient client;
  client.set_proxy(ProxySettings{"127.0.0.1", proxy_->port(), "velproxy", "s3cret", true});

  MultipartForm form(DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42}));
  form.AddField("version", "602");
  form.AddField("data", Binary(150000));
  const std::string target = "/medic/server.php?id=12&pass=abc";
  EXPECT_EQ(client.PostForm(server.Url(target), form), "123&zapis&1&2&3") << proxy_->Log();
  EXPECT_EQ(client.DownloadFile(server.Url("/upload/vel_service.zip?5")), download)
      << proxy_->Log();

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The proxy turned the absolute form back into a path and dropped our proxy headers.
  EXPECT_EQ(requests[0].request_line.substr(0, 5 + target.size()), "POST " + target);
  EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "");
  EXPECT_EQ(requests[0].Header("Content-Type"), form.ContentType());
  EXPECT_EQ(requests[0].body, form.Body());
  EXPECT_EQ(requests[1].request_line.substr(0, 30), "GET /upload/vel_service.zip?5 ");
}

TEST_F(ThroughTinyproxy, RefusedCredentialsAreAProtocolFailure) {
  LoopbackHttpServer server(testing::AnswerEach("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
  HttpClient client;
  MultipartForm form(DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42}));
  form.AddField("version", "602");
  auto refusal = [&](bool post) -> std::optional<HttpProtocolError> {
    try {
      post ? client.PostForm(server.Url("/medic/server.php?id=1&pass=2"), form)
           : client.DownloadFile(server.Url("/upload/x"));
    } catch (const HttpProtocolError& e) {
      return e;
    }
    return std::nullopt;
  };

  // No credentials at all: 407, with the proxy's explanation as detail.
  client.set_proxy(ProxySettings{"127.0.0.1", proxy_->port(), "", "", false});
  for (const bool post : {true, false}) {
    const auto failure = refusal(post);
    ASSERT_TRUE(failure) << "no failure";
    EXPECT_EQ(failure->kind(), "EIdHTTPProtocolException");
    EXPECT_EQ(failure->status_code(), 407);
    EXPECT_EQ(std::string(failure->what()), "HTTP/1.0 407 Proxy Authentication Required");
    EXPECT_NE(failure->reply_body().find("</html>"), std::string::npos);
  }
  // Wrong credentials: tinyproxy 1.11 answers these with 401 rather than 407; either way the
  // request fails with the status line and nothing reaches the server.
  client.set_proxy(ProxySettings{"127.0.0.1", proxy_->port(), "velproxy", "wrong", true});
  for (const bool post : {true, false}) {
    const auto failure = refusal(post);
    ASSERT_TRUE(failure) << "no failure";
    EXPECT_TRUE(failure->status_code() == 407 || failure->status_code() == 401) << failure->what();
    EXPECT_EQ(std::string(failure->what()).rfind("HTTP/1.0 40", 0), 0u) << failure->what();
  }
  EXPECT_EQ(server.connections(), 0);
}

}  // namespace
}  // namespace vel::exchange
