// The request line and header block of the client's two requests.
//
// The order and the conditions of the header lines are fixed: the booking server and the
// proxies in front of it have only ever seen this shape. POST goes out as HTTP/1.0 with a body,
// GET as HTTP/1.1 without one. Through a proxy the request line carries the absolute address
// with the port always written.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/proxy_settings.h"
#include "exchange/url.h"

namespace vel::exchange {

inline constexpr const char* kAcceptValue = "text/html, */*";
inline constexpr const char* kUserAgentValue = "Mozilla/3.0 (compatible; Indy Library)";

// "POST <target> HTTP/1.0" and its headers, ending with the empty line.
std::string PostRequestHead(const Url& url, const ProxySettings& proxy,
                            const std::string& content_type, std::uint64_t content_length);

// "GET <target> HTTP/1.1" and its headers, ending with the empty line.
std::string GetRequestHead(const Url& url, const ProxySettings& proxy);

}  // namespace vel::exchange
