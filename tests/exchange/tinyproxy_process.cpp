#include "tinyproxy_process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/socket.h"
#include "support/run_program.h"

namespace vel::testing {

namespace {

std::uint16_t FreeLoopbackPort() {
  const auto listener = platform::ListenOnLoopback(0);
  return listener->port();
}

bool Accepts(std::uint16_t port) {
  try {
    platform::MakeTcpSocket()->Connect("127.0.0.1", port);
    return true;
  } catch (const platform::SocketError&) {
    return false;
  }
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

TinyproxyProcess::TinyproxyProcess(const std::string& user, const std::string& password) {
  if (!std::filesystem::exists(kProgram)) {
    throw std::runtime_error(std::string(kProgram) +
                             " is missing: install the Debian package tinyproxy");
  }
  port_ = FreeLoopbackPort();
  const std::string config = "Port " + std::to_string(port_) +
                             "\n"
                             "Listen 127.0.0.1\n"
                             "Timeout 30\n"
                             "LogFile \"" +
                             dir_.File("tinyproxy.log") +
                             "\"\n"
                             "LogLevel Info\n"
                             "MaxClients 20\n"
                             "Allow 127.0.0.1\n"
                             "DisableViaHeader Yes\n"
                             "BasicAuth " +
                             user + " " + password + "\n";
  WriteFileBytes(dir_.File("tinyproxy.conf"), config);
  // In the foreground (-d) so that the id we record is the proxy's own.
  const std::string command =
      ShellQuote(kProgram) + " -d -c " + ShellQuote(dir_.File("tinyproxy.conf")) + " </dev/null >" +
      ShellQuote(dir_.File("stdout")) + " 2>&1 & echo $! >" + ShellQuote(dir_.File("pid"));
  if (Shell(command) != 0) throw std::runtime_error("cannot start tinyproxy");
  pid_ = ReadFileBytes(dir_.File("pid"));
  while (!pid_.empty() && (pid_.back() == '\n' || pid_.back() == ' ')) pid_.pop_back();
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (Accepts(port_)) return;
    if (Shell("kill -0 " + pid_ + " 2>/dev/null") != 0) break;  // it gave up
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  const std::string log = Log();
  Shell("kill " + pid_ + " 2>/dev/null");
  throw std::runtime_error("tinyproxy did not start listening: " + log);
}

TinyproxyProcess::~TinyproxyProcess() {
  if (pid_.empty()) return;
  Shell("kill " + pid_ + " 2>/dev/null");
  // Wait for it to go so that its log folder can be removed.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (Shell("kill -0 " + pid_ + " 2>/dev/null") != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  Shell("kill -9 " + pid_ + " 2>/dev/null");
}

std::string TinyproxyProcess::Log() const {
  return ReadFileBytes(dir_.File("tinyproxy.log")) + ReadFileBytes(dir_.File("stdout"));
}

}  // namespace vel::testing
