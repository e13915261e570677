// Restart and self-update on the booking server's command.
//
// Neither operation stops the service itself: each writes a script and starts it detached; the
// script stops the service through the service manager, does its work and starts it again.
// The answer text is their only report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vel {

// What the two operations use of the outside world.
class AdminSystem {
 public:
  virtual ~AdminSystem() = default;
  // The folder of the program file, with its trailing separator.
  virtual std::string ProgramFolder() = 0;
  // GET over the service's HTTP client (proxy settings apply); fails on any non-success.
  virtual std::string Download(const std::string& url) = 0;
  virtual void WriteFile(const std::string& path, std::string_view bytes) = 0;
  // Starts a script detached; false when it could not be started.
  virtual bool Launch(const std::string& script_path) = 0;
  // A fresh random whole number, 0 <= n < 1000000.
  virtual std::uint32_t Random() = 0;
};

// The smallest download taken for a program file: anything up to this size is refused.
inline constexpr std::size_t kSmallestUpdate = 100000;

// "restart... " + the script's path, or the failure's kind + " сообщение: " + its message.
std::string RestartService(AdminSystem& system);

// Downloads update_server + "/upload/vel_service.zip?" + n, saves it beside the program as the
// new program file, writes the update script and starts it. Answers "start load file create
// load... Size:" + bytes, "file load error" for a download that is too small or not a program
// of this platform, or kind + " message: " + message + " *" + the answer built so far.
std::string SelfUpdate(AdminSystem& system, std::string_view update_server);

}  // namespace vel
