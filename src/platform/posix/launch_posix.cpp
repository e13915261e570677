#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/files.h"
#include "platform/launch.h"
#include "platform/posix/spawn_posix.h"
#include "platform/service_host.h"

namespace vel::platform {

const ScriptKind kScriptKind = ScriptKind::kShell;
const char* const kUpdateScriptName = "serv.sh";
const char* const kProgramFileName = "vel_service";
const char* const kNewProgramFileName = "vel_servicenew";

namespace {

// Spawns argv and waits for it; true when it exited with 0.
bool SpawnAndWait(const std::vector<std::string>& argv) {
  int error = 0;
  const auto pid = posix::Spawn(argv, {}, error);
  if (!pid) return false;
  const auto status = posix::WaitForExit(*pid);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace

std::string RestartScriptPath(const std::string& program_folder) {
  return program_folder + "restart.sh";
}

bool LaunchDetached(const std::string& script_path) {
  if (::access(script_path.c_str(), R_OK) != 0) return false;
  if (StartedByServiceManager() && ::access("/usr/bin/systemd-run", X_OK) == 0) {
    // A transient unit of its own: "systemctl stop" of the service cannot reach it.
    return SpawnAndWait(
        {"/usr/bin/systemd-run", "--quiet", "--no-block", "--collect", "/bin/sh", script_path});
  }
  // Elsewhere a new session, left to init: the shell forks the script and returns at once.
  return SpawnAndWait(
      {"/bin/sh", "-c", "setsid /bin/sh \"$0\" </dev/null >/dev/null 2>&1 &", script_path});
}

bool IsExecutableImage(const std::string& bytes) {
  return bytes.rfind(
             "\x7F"
             "ELF",
             0) == 0;
}

}  // namespace vel::platform
