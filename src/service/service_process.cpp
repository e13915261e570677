#include "service/service_process.h"

#include <string>

#include "core/identity.h"
#include "platform/service_host.h"
#include "platform/status_key.h"
#include "platform/system.h"
#include "service/service_module.h"
#include "service/service_runner.h"

namespace vel {

namespace {

// The stop requests of the service manager, as the runner takes them.
class ChannelRequests final : public ControlRequests {
 public:
  explicit ChannelRequests(platform::ControlChannel& channel) : channel_(channel) {}
  std::optional<platform::ControlRequest> Wait() override { return channel_.Wait(); }
  void Close() override { channel_.Close(); }

 private:
  platform::ControlChannel& channel_;
};

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const char* ProgramFileName() {
  static const std::string name = [] {
    std::string n;
    try {
      n = FileNameOf(platform::ProgramPath());
    } catch (const std::exception&) {
      // A folder outside Windows-1251: the file name still has a default.
    }
    return n.empty() ? std::string("vel_service") : n;
  }();
  return name.c_str();
}

int RunServiceProcess() {
  // First, before any thread exists: from here on only the control thread sees the stop
  // signals.
  platform::ControlChannel channel;
  const auto clock = platform::MakeSystemClock();
  ModuleOptions options;
  options.clock = clock.get();
  options.open_status_key = [] {
    return platform::OpenStatusStore(platform::StatusKeyLocation(), platform::StoreUse::kService);
  };
  try {
    options.program_folder = platform::ProgramFolder();
  } catch (const std::exception& e) {
    // The folder is written as "service_path" and names the update script: a start without it
    // would run a service that cannot be administered.
    platform::ReportErrorEvent(kServiceName, std::string("Service failed on start: ") + e.what());
    platform::ReportServiceStopped(1);
    return 1;
  }
  int exit_code = 0;
  {
    TZezUvozizo2 module(std::move(options));
    ChannelRequests requests(channel);
    exit_code = RunService(module, requests, ProgramFileName());
  }
  platform::ReportServiceStopped(exit_code);
  return exit_code;
}

int RunAsServiceOrReport() {
  if (platform::StartedByServiceManager()) return RunServiceProcess();
  platform::ReportErrorEvent(ProgramFileName(), platform::NotStartedByServiceManagerText());
  return 1;
}

}  // namespace vel
