// The running service, independent of the service manager behind it.
//
// The main thread runs Timer1's handler (the main loop) once Timer1 is due and the start
// handler has completed; the control thread runs the start handler at once and the stop
// handler on the manager's stop request, then tells the main thread to quit. The quit is
// seen only between timer runs: a main loop in progress ends on its own once the stop
// handler has set its flag.
#pragma once

#include <optional>
#include <string>

#include "platform/service_host.h"
#include "service/timer.h"

namespace vel {

// What the runner drives: the service module's handlers.
class ServiceHandlers {
 public:
  virtual ~ServiceHandlers() = default;
  virtual void ServiceStart() = 0;    // control thread
  virtual void ServiceStop() = 0;     // control thread
  virtual void SystemShutdown() = 0;  // control thread, instead of ServiceStop
  virtual void Timer1Timer() = 0;     // main thread
  virtual Timer& timer1() = 0;
};

// Where the control thread's requests come from.
class ControlRequests {
 public:
  virtual ~ControlRequests() = default;
  virtual std::optional<platform::ControlRequest> Wait() = 0;
  virtual void Close() = 0;
};

// Runs until the service is stopped; returns the process's exit code (1 after a failed
// start). Handler failures are reported as error events: "Service failed on start: ...",
// "Service failed on stop: ..." under the service's name, a failure escaping the main loop
// under `program_name`.
int RunService(ServiceHandlers& module, ControlRequests& requests, const std::string& program_name);

}  // namespace vel
