// The texts of the restart and update scripts, for Windows batch files and POSIX shells.
//
// The script stops the service through the service manager, does its work and starts the
// service again; the stop reaches the running service as an ordinary stop.
#pragma once

#include <string>
#include <string_view>

namespace vel {

// The update replaces the program file `program` in the folder by the downloaded `new_program`.
struct ProgramFiles {
  std::string_view program;
  std::string_view new_program;
};

// Windows: seven lines, each ended by CR LF; `oem_folder` is the program folder (with its
// trailing backslash) already in the OEM code page, `drive` its first character.
std::string UpdateBatchFile(char drive, std::string_view oem_folder, std::string_view service_name,
                            ProgramFiles files);
std::string RestartBatchFile(std::string_view service_name);

// POSIX: the same steps for sh, each line ended by LF; the folder (with its trailing slash) is
// single-quoted, so no character of it can be read as shell syntax.
std::string UpdateShellScript(std::string_view folder, std::string_view service_name,
                              ProgramFiles files);
std::string RestartShellScript(std::string_view service_name);

// A text as one single-quoted shell word.
std::string ShellWord(std::string_view text);

}  // namespace vel
