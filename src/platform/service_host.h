// The service manager: registering the service, being started by it, and receiving its
// requests on the control side.
//
// Windows uses the service control manager; POSIX uses systemd: a unit file written by
// InstallService, the notify protocol for status reports, and SIGTERM/SIGINT as the stop
// request.
#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace vel::platform {

struct ServiceDefinition {
  std::string name;          // "ZezUvozizo2"
  std::string display_name;  // Windows-1251
  std::string program_path;  // full path of the program file
};

// Registers the service: start on boot, this program, no restart policy, the system account.
// Fails with an Error worded like the service manager's own message (the unit exists already,
// the folder cannot be written, enabling failed).
void InstallService(const ServiceDefinition& service);
// Removes the registration; fails when there is none ("... does not exist.").
void UninstallService(const ServiceDefinition& service);
// Where InstallService puts its registration (POSIX: the unit file's path).
std::string ServiceRegistrationPath(const ServiceDefinition& service);

// True when the service manager started this process as the service.
bool StartedByServiceManager();
// The text of the failure when the program was started neither by the service manager nor
// with a switch.
std::string NotStartedByServiceManagerText();

enum class ServiceState { kRunning, kStopping };
// Tells the service manager about a state change (nothing when it did not start the process).
void ReportServiceState(ServiceState state);
// Tells the service manager that the service has stopped, with the process's exit code (not 0:
// the start failed), and waits until the manager has taken it (nothing on POSIX, where the
// process's end says it).
void ReportServiceStopped(int exit_code);

enum class ControlRequest {
  kStop,      // an orderly stop (systemctl stop, SIGTERM, Ctrl-C)
  kShutdown,  // the system is going down
};

// The requests of the service manager, received on the control thread.
//
// Create it on the main thread before any other thread: from then on the stop signals reach
// only Wait().
class ControlChannel {
 public:
  ControlChannel();
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // Blocks until the next request; nullopt once Close() was called.
  std::optional<ControlRequest> Wait();
  // Ends Wait() on any thread.
  void Close() { closed_ = true; }

 private:
  std::atomic<bool> closed_{false};
};

}  // namespace vel::platform
