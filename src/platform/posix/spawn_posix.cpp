/*
 * Starts programs with posix_spawn for the rest of the POSIX platform code, and waits for them.
 * Spawn turns argv and an optional environment into the null-terminated pointer arrays posix_spawn
 * takes. It redirects the child's standard output and error as the options ask and clears the
 * child's signal mask. Failure comes back through the error out-parameter rather than an
 * exception. WaitForExit then collects the raw wait status of that child.
 */
#include "platform/posix/spawn_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace vel::platform::posix {

namespace {

// posix_spawn's C objects, destroyed on every path out.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class Attributes {
 public:
  Attributes() { posix_spawnattr_init(&attributes_); }
  ~Attributes() { posix_spawnattr_destroy(&attributes_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// The pointers point into texts, which must outlive their use. The trailing nullptr ends the list,
// as exec requires.
std::vector<char*> PointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::optional<pid_t> Spawn(const std::vector<std::string>& argv, const SpawnOptions& options,
                           int& error) {
  error = 0;
  if (argv.empty()) {
    error = EINVAL;
    return std::nullopt;
  }
  FileActions actions;
  // An output file takes precedence over output_fd. It is opened, truncated, as the child's
  // stdout, and stderr is made a copy of it, so both streams land in one file.
  if (!options.output_file.empty()) {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, options.output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
  } else if (options.output_fd >= 0) {
    // Copies the caller's descriptor onto both streams. A close-on-exec pipe end, such as the one
    // RunAndWait passes, still reaches the child through these copies.
    posix_spawn_file_actions_adddup2(actions.get(), options.output_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), options.output_fd, STDERR_FILENO);
  }
  Attributes attributes;
  // ControlChannel blocks SIGTERM and SIGINT in this process. Without an empty mask, a spawned
  // child would inherit that block and not react to a stop request.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK);

  const std::vector<char*> args = PointersTo(argv);
  std::vector<char*> own_environment;
  if (options.environment != nullptr) own_environment = PointersTo(*options.environment);
  char* const* envp = options.environment != nullptr ? own_environment.data() : environ;
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  error = posix_spawn(&pid, args[0], actions.get(), attributes.get(), args.data(), envp);
  if (error != 0) return std::nullopt;
  return pid;
}

std::optional<int> WaitForExit(pid_t pid) {
  int status = 0;
  // Retries when a signal interrupts the wait; any other failure gives nullopt. The status is
  // returned raw, to be read with WIFEXITED and the related macros.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

}  // namespace vel::platform::posix
