/*
 * Builds the script texts by concatenation: the Windows texts stop and start the service through
 * net, the POSIX ones through systemctl, and ShellWord quotes every value the shell texts take.
 */
#include "admin/scripts.h"

namespace vel {

namespace {

// cmd expands the variable when the script runs; the trailing blank separates it from the stop or
// start verb.
constexpr std::string_view kNet = "%systemroot%\\system32\\net ";

}  // namespace

std::string UpdateBatchFile(char drive, std::string_view oem_folder, std::string_view service_name,
                            ProgramFiles files) {
  const std::string folder(oem_folder);
  const std::string service(service_name);
  const std::string program(files.program);
  const std::string new_program(files.new_program);
  std::string text;
  // cd alone does not change the current drive in cmd, so the drive is selected first.
  text += std::string(1, drive) + ":\r\n";
  text += "cd \"" + folder + "\"\r\n";
  text += std::string(kNet) + "stop " + service + "\r\n";
  text += "TIMEOUT /T 10 /NOBREAK\r\n";
  // rename fails when the target name exists, so the old program is deleted first; rename takes a
  // bare name as target, hence program without the folder.
  text += "del \"" + folder + program + "\"\r\n";
  text += "rename \"" + folder + new_program + "\" " + program + "\r\n";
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
      // Closes the quotes, adds an escaped quote and reopens them: a'b becomes 'a'\''b'.
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

std::string UpdateShellScript(std::string_view folder, std::string_view service_name,
                              ProgramFiles files) {
  const std::string f(folder);
  const std::string service = ShellWord(service_name);
  const std::string program = ShellWord(f + std::string(files.program));
  const std::string new_program = ShellWord(f + std::string(files.new_program));
  std::string text = "#!/bin/sh\n";
  text += "cd " + ShellWord(f) + "\n";
  text += "systemctl stop " + service + "\n";
  text += "sleep 10\n";
  text += "rm -f " + program + "\n";
  text += "mv " + new_program + " " + program + "\n";
  // The renamed download gets execute rights before the service starts it.
  text += "chmod 755 " + program + "\n";
  text += "systemctl start " + service + "\n";
  return text;
}

std::string RestartShellScript(std::string_view service_name) {
  const std::string service = ShellWord(service_name);
  return "#!/bin/sh\nsystemctl stop " + service + "\nsystemctl start " + service + "\n";
}

}  // namespace vel
