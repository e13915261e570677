/*
 * Runs a program as a child process for tests and tools. StartChildProcess builds the child's
 * environment from the current one plus the given overrides, then starts the child through
 * posix::Spawn, optionally sending its output to a file. PosixChild tracks that one process id.
 * Wait polls for the child's exit within a time-out and remembers the code, and RequestStop asks
 * the child to end with SIGTERM. Destruction kills and reaps a child whose exit was never seen, so
 * the process does not outlive the object.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <thread>

#include "core/error.h"
#include "platform/posix/spawn_posix.h"
#include "platform/process.h"

extern char** environ;

namespace vel::platform {

namespace {

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  ~PosixChild() override {
    // Only a child whose exit Wait never saw is killed. Once a child has been reaped, its pid may
    // already belong to another process.
    if (!exit_code_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  void RequestStop() override {
    if (!exit_code_) ::kill(pid_, SIGTERM);
  }

  std::optional<int> Wait(std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exit_code_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        // A death by signal is reported as 128 plus the signal number, so SIGTERM gives 143.
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      // waitpid has no time-out of its own, so this polls every 10 ms. A zero time-out checks
      // once.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exit_code_;
  }

 private:
  pid_t pid_;
  std::optional<int> exit_code_;
};

}  // namespace

std::unique_ptr<ChildProcess> StartChildProcess(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::string& output_file) {
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto equals = entry.find('=');
    if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) {
    // An empty value removes the variable rather than setting it to an empty string.
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] = value;
    }
  }
  std::vector<std::string> entries;
  // The entries come out sorted by name, because the map orders its keys.
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  posix::SpawnOptions options;
  options.environment = &entries;
  options.output_file = output_file;
  int error = 0;
  const auto pid = posix::Spawn(argv, options, error);
  if (!pid) {
    throw Error("Cannot start " + (argv.empty() ? std::string() : argv.front()) + ": " +
                std::strerror(error));
  }
  return std::make_unique<PosixChild>(*pid);
}

}  // namespace vel::platform
