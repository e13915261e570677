#include "admin/scripts.h"

namespace vel {

namespace {

constexpr std::string_view kNet = "%systemroot%\\system32\\net ";

}  // namespace

std::string UpdateBatchFile(char drive, std::string_view oem_folder,
                            std::string_view service_name) {
  const std::string folder(oem_folder);
  const std::string service(service_name);
  std::string text;
  text += std::string(1, drive) + ":\r\n";
  text += "cd \"" + folder + "\"\r\n";
  text += std::string(kNet) + "stop " + service + "\r\n";
  text += "TIMEOUT /T 10 /NOBREAK\r\n";
  text += "del \"" + folder + "vel_service.exe\"\r\n";
  text += "rename \"" + folder + "vel_servicenew.exe\" vel_service.exe\r\n";
  text += std::string(kNet) + "start " + service + "\r\n";
  return text;
}

std::string RestartBatchFile(std::string_view service_name) {
  const std::string service(service_name);
  return std::string(kNet) + "stop " + service + "\r\n" + std::string(kNet) + "start " + service +
         "\r\n";
}

std::string ShellWord(std::string_view text) {
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

std::string UpdateShellScript(std::string_view folder, std::string_view service_name) {
  const std::string f(folder);
  const std::string service = ShellWord(service_name);
  std::string text = "#!/bin/sh\n";
  text += "cd " + ShellWord(f) + "\n";
  text += "systemctl stop " + service + "\n";
  text += "sleep 10\n";
  text += "rm -f " + ShellWord(f + "vel_service") + "\n";
  text += "mv " + ShellWord(f + "vel_servicenew") + " " + ShellWord(f + "vel_service") + "\n";
  text += "chmod 755 " + ShellWord(f + "vel_service") + "\n";
  text += "systemctl start " + service + "\n";
  return text;
}

std::string RestartShellScript(std::string_view service_name) {
  const std::string service = ShellWord(service_name);
  return "#!/bin/sh\nsystemctl stop " + service + "\nsystemctl start " + service + "\n";
}

}  // namespace vel
