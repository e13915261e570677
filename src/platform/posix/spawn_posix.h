// Starting a program, the one way the POSIX backend does it (installing the unit, launching
// the scripts, children for tests): posix_spawn, with the child's signal mask cleared so that
// it does not inherit the stop signals the service blocks, optionally with an environment of
// its own and its output sent to a file or a pipe.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vel::platform::posix {

struct SpawnOptions {
  // "NAME=value" entries; null keeps this process's environment.
  const std::vector<std::string>* environment = nullptr;
  // Where the child's stdout and stderr go, both to the same place: a file created or
  // truncated, or a descriptor (the write end of a pipe). Neither: this process's own.
  std::string output_file;
  int output_fd = -1;
};

// Starts argv[0] (a path; no search) with `argv`. Returns the child's id, or the error number
// in `error` and nullopt when it could not start (an empty argv is EINVAL).
std::optional<pid_t> Spawn(const std::vector<std::string>& argv, const SpawnOptions& options,
                           int& error);

// Waits for the child to end, through interruptions; its wait status, or nullopt when it
// cannot be waited for.
std::optional<int> WaitForExit(pid_t pid);

}  // namespace vel::platform::posix
