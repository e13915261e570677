// Child processes, for tests and tools that run the real program: start one with its own
// environment, ask it to stop as the service manager would, wait for its end.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vel::platform {

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;  // kills the process if it still runs
  // The stop request of the service manager (SIGTERM on POSIX).
  virtual void RequestStop() = 0;
  // The exit code once the process has ended, or nullopt after `timeout`. A process ended by
  // a signal reports 128 + the signal's number.
  virtual std::optional<int> Wait(std::chrono::milliseconds timeout) = 0;
};

// Starts `argv` (argv[0] a path) with the current environment changed by `environment`
// (an empty value removes the variable); stdout and stderr go to `output_file`.
std::unique_ptr<ChildProcess> StartChildProcess(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::string& output_file);

}  // namespace vel::platform
