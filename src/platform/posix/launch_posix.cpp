#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "platform/launch.h"
#include "platform/service_host.h"

extern char** environ;

namespace vel::platform {

const ScriptKind kScriptKind = ScriptKind::kShell;
const char* const kUpdateScriptName = "serv.sh";
const char* const kProgramFileName = "vel_service";
const char* const kNewProgramFileName = "vel_servicenew";

namespace {

// Spawns argv and waits for it; true when it exited with 0.
bool SpawnAndWait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child must not inherit the blocked stop signals of the service.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  short flags = POSIX_SPAWN_SETSIGMASK;
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], nullptr, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
