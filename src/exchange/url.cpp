/*
 * Parses an administrator's http address into host, port and request target, and refuses anything
 * else with an Error whose message gives only the reason, never the address. ParseUrl first checks
 * the whole address for CR, LF and NUL, then splits off the scheme, the authority and the target.
 * The Url methods derive the connect host, the Host header and the proxy form from these stored
 * parts.
 */
#include "exchange/url.h"

#include "core/ascii_case.h"
#include "core/error.h"

namespace vel::exchange {

namespace {

[[noreturn]] void Refuse(const std::string& reason) { throw Error("Invalid URL: " + reason); }

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHostNameChar(char c) { return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_'; }

bool IsIpv6LiteralChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

// At most five digits pass the length check, so the loop cannot overflow unsigned. For example,
// "8080" gives 8080; "99999" passes the length check but fails the range test, and "0" is refused
// too.
std::uint16_t ParsePort(std::string_view text) {
  // An empty port after the colon means the default, as for any http address.
  if (text.empty()) return 80;
  if (text.size() > 5) Refuse("the port is not a number from 1 to 65535");
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') Refuse("the port is not a number from 1 to 65535");
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) Refuse("the port is not a number from 1 to 65535");
  return static_cast<std::uint16_t>(value);
}

}  // namespace

Url ParseUrl(std::string_view address) {
  for (char c : address) {
    if (c == '\r' || c == '\n' || c == '\0') Refuse("the address contains a line break or NUL");
  }
  const auto separator = address.find("://");
  if (separator == std::string_view::npos) Refuse("the address does not start with http://");
  Url url;
  url.scheme = std::string(address.substr(0, separator));
  if (!AsciiEqualsNoCase(url.scheme, "http")) Refuse("only http:// addresses are supported");
  std::string_view rest = address.substr(separator + 3);

  const auto authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  const std::string_view target =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) {
    Refuse("user credentials in the address are not supported");
  }

  std::string_view host;
  std::string_view port_text;
  bool has_port = false;
  // A bracketed host keeps its brackets in url.host. Colons inside them belong to the address, so
  // a port colon is looked for only after ']'.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) Refuse("an IPv6 address lacks its closing bracket");
    host = authority.substr(0, close + 1);
    const std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.empty()) Refuse("the host is empty");
    for (char c : inner) {
      if (!IsIpv6LiteralChar(c)) Refuse("the IPv6 address holds an invalid character");
    }
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') Refuse("unexpected text after the IPv6 address");
      has_port = true;
      port_text = after.substr(1);
    }
  } else {
    // Without brackets, the first colon splits host from port; any further colon ends up in
    // port_text and fails the digit check.
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      has_port = true;
      port_text = authority.substr(colon + 1);
    }
    if (host.empty()) Refuse("the host is empty");
    for (char c : host) {
      if (!IsHostNameChar(c)) Refuse("the host name holds an invalid character");
    }
  }
  url.host = std::string(host);
  url.port = has_port ? ParsePort(port_text) : 80;
  url.target = target.empty() ? std::string("/") : std::string(target);
  if (url.target.front() != '/') url.target.insert(0, "/");
  return url;
}

std::string Url::ConnectHost() const {
  // The size check covers a host set by hand; every host from ParseUrl that opens a bracket also
  // closes it.
  if (host.size() >= 2 && host.front() == '[') return host.substr(1, host.size() - 2);
  return host;
}

std::string Url::HostHeader() const {
  return port == 80 ? host : host + ":" + std::to_string(port);
}

std::string Url::AbsoluteForm() const {
  return scheme + "://" + host + ":" + std::to_string(port) + target;
}

}  // namespace vel::exchange
