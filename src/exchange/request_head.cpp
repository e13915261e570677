/*
 * Assembles the request line and header block as one string for the client's POST and GET. Both
 * public functions call RequestHead, differing only in method, protocol version and whether body
 * headers are written. Whether a proxy is set decides the request-line target, which keep-alive
 * header appears and where, and whether proxy credentials are added.
 */
#include "exchange/request_head.h"

#include <optional>

#include "exchange/base64.h"

namespace vel::exchange {

namespace {

// Present only for POST; its fields become Content-Type and Content-Length.
struct Body {
  std::string content_type;
  std::uint64_t content_length = 0;
};

void AddHeader(std::string& head, const char* name, const std::string& value) {
  head.append(name).append(": ").append(value).append("\r\n");
}

std::string RequestHead(const char* method, const char* version, const Url& url,
                        const ProxySettings& proxy, const std::optional<Body>& body) {
  const bool via_proxy = proxy.InUse();
  std::string head;
  head.reserve(512);
  head.append(method).append(" ");
  // A proxy needs the absolute address to know where to forward; a direct server gets only the
  // target.
  head.append(via_proxy ? url.AbsoluteForm() : url.target);
  head.append(" HTTP/").append(version).append("\r\n");
  // A direct request opens with Connection, while a proxied one carries Proxy-Connection after the
  // body headers; this placement is part of the fixed order.
  if (!via_proxy) AddHeader(head, "Connection", "keep-alive");
  if (body) {
    AddHeader(head, "Content-Type", body->content_type);
    AddHeader(head, "Content-Length", std::to_string(body->content_length));
  }
  if (via_proxy) AddHeader(head, "Proxy-Connection", "keep-alive");
  AddHeader(head, "Host", url.HostHeader());
  AddHeader(head, "Accept", kAcceptValue);
  AddHeader(head, "User-Agent", kUserAgentValue);
  // Proxy credentials never go to a server that is not the proxy.
  if (via_proxy && proxy.basic_authentication) {
    // The credential is base64 of user name, a colon and password; the colon is always present.
    AddHeader(head, "Proxy-Authorization",
              "Basic " + Base64Encode(proxy.user_name + ":" + proxy.password));
  }
  // The empty line ends the header block; any body is written by the caller after this string.
  head.append("\r\n");
  return head;
}

}  // namespace

std::string PostRequestHead(const Url& url, const ProxySettings& proxy,
                            const std::string& content_type, std::uint64_t content_length) {
  return RequestHead("POST", "1.0", url, proxy, Body{content_type, content_length});
}

std::string GetRequestHead(const Url& url, const ProxySettings& proxy) {
  return RequestHead("GET", "1.1", url, proxy, std::nullopt);
}

}  // namespace vel::exchange
