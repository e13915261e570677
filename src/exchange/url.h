// The parts of an "http://host[:port]/path?query" address that a request needs.
//
// Addresses are built from settings an administrator typed (the server, the clinic's id and
// password), so they are checked: anything that is not a plain http address with a sound host
// and port is refused with a clear Error. The request target is kept exactly as written (no
// percent-encoding): the booking server expects id and pass byte for byte, blanks and
// Cyrillic letters included. Messages never repeat the address, which carries the password.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vel::exchange {

struct Url {
  std::string scheme;  // as written, e.g. "http"
  std::string host;    // as written; an IPv6 literal keeps its brackets
  std::uint16_t port = 80;
  std::string target;  // path, document and query as written; "/" when the address has none

  // The host to resolve and connect to (an IPv6 literal without its brackets).
  std::string ConnectHost() const;
  // The Host header: the host, with ":" + port unless the port is 80.
  std::string HostHeader() const;
  // The absolute form a proxy needs: scheme "://" host ":" port target, the port always given.
  std::string AbsoluteForm() const;
};

// Fails with an Error for anything but an http address with a valid host and port, for user
// credentials before the host, and for CR, LF or NUL anywhere (they would split the request).
Url ParseUrl(std::string_view address);

}  // namespace vel::exchange
