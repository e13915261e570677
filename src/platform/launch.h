// Starting the restart and update scripts, which must outlive the service they stop.
#pragma once

#include <string>

namespace vel::platform {

enum class ScriptKind {
  kBatch,  // Windows batch files (CR LF, OEM code page)
  kShell,  // POSIX shell scripts
};

// The kind of script this platform runs, the name of the update script in the program folder
// (the restart script's path is RestartScriptPath's), and the names of the program file and of
// a downloaded update waiting to replace it.
extern const ScriptKind kScriptKind;
extern const char* const kUpdateScriptName;    // "serv.bat" / "serv.sh"
extern const char* const kProgramFileName;     // "vel_service.exe" / "vel_service"
extern const char* const kNewProgramFileName;  // "vel_servicenew.exe" / "vel_servicenew"

// Where the restart script goes: the program folder + "restart.sh" on POSIX, the fixed
// "c:\serv.bat" on Windows.
std::string RestartScriptPath(const std::string& program_folder);

// Starts the script detached and hidden, outside the service's process group (under systemd:
// outside its cgroup, so that stopping the service does not end the script). Returns whether
// it started.
bool LaunchDetached(const std::string& script_path);

// Whether `bytes` is a program file this platform can run (ELF on Linux, "MZ" on Windows).
bool IsExecutableImage(const std::string& bytes);

}  // namespace vel::platform
