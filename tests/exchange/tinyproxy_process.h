// A real forward proxy for tests: tinyproxy on 127.0.0.1 with Basic authentication, started
// from a generated configuration and stopped (by its process id) when the object goes.
#pragma once

#include <cstdint>
#include <string>

#include "support/temp_dir.h"

namespace vel::testing {

class TinyproxyProcess {
 public:
  static constexpr const char* kProgram = "/usr/bin/tinyproxy";

  // Starts the proxy and waits until it accepts connections; throws std::runtime_error with
  // the reason (tinyproxy missing, or not ready) when it cannot.
  TinyproxyProcess(const std::string& user, const std::string& password);
  ~TinyproxyProcess();
  TinyproxyProcess(const TinyproxyProcess&) = delete;
  TinyproxyProcess& operator=(const TinyproxyProcess&) = delete;

  std::uint16_t port() const { return port_; }
  // What tinyproxy wrote to its log, for failure messages.
  std::string Log() const;

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  std::string pid_;
};

}  // namespace vel::testing
