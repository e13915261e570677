// How the HTTP client reaches the outside: directly, or through a forward proxy.
#pragma once

#include <string>

namespace vel::exchange {

struct ProxySettings {
  std::string server;  // empty: direct connection
  int port = 8080;     // the client's port before any configuration
  std::string user_name;
  std::string password;
  // When set, every request carries Proxy-Authorization: Basic, even with empty credentials.
  bool basic_authentication = false;

  bool InUse() const { return !server.empty(); }
};

}  // namespace vel::exchange
