// systemd as the service manager.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/error.h"
#include "platform/files.h"
#include "platform/posix/spawn_posix.h"
#include "platform/service_host.h"
#include "platform/system.h"

namespace vel::platform {

namespace {

constexpr const char* kDefaultUnitFolder = "/etc/systemd/system";

std::string UnitFolder() {
  const auto configured = GetEnvironment("VELSERVER2_UNIT_DIR");
  return configured && !configured->empty() ? *configured : kDefaultUnitFolder;
}

// Tests point the unit folder elsewhere; then the real systemd is never asked.
bool ManagesRealSystemd() {
  const auto configured = GetEnvironment("VELSERVER2_UNIT_DIR");
  return (!configured || configured->empty()) && DirectoryExists("/run/systemd/system") &&
         ::access("/usr/bin/systemctl", X_OK) == 0;
}

// A word of ExecStart= as systemd reads it: quoted when it holds blanks or quotes, so that
// a program folder with a blank cannot be read as another program.
std::string SystemdWord(const std::string& word) {
  if (word.find_first_of(" \t\"'\\%$") == std::string::npos) return word;
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (c == '$') {
      quoted += "$$";
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

// Runs a program with arguments and waits; returns its exit code (-1 when it did not run)
// and what it printed.
int RunAndWait(const std::vector<std::string>& argv, std::string* output) {
  int pipe_fds[2];
  // Close-on-exec: the child keeps only the copies on its stdout and stderr, so the read below
  // ends when the child does.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix::SpawnOptions options;
  options.output_fd = pipe_fds[1];
  int error = 0;
  const auto pid = posix::Spawn(argv, options, error);
  ::close(pipe_fds[1]);
  if (!pid) {
    ::close(pipe_fds[0]);
    return -1;
  }
  std::string text;
  char buffer[512];
  ssize_t n = 0;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  const auto status = posix::WaitForExit(*pid);
  if (output != nullptr) *output = text;
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::string Systemctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/systemctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  const int code = RunAndWait(argv, &output);
  if (code != 0) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    throw Error(output.empty() ? "systemctl " + args.front() + " failed" : output);
  }
  return output;
}

std::string UnitText(const ServiceDefinition& service) {
  std::string text = "[Unit]\nDescription=" + cp1251::ToUtf8(service.display_name) +
                     "\nWants=network-online.target\nAfter=network-online.target\n\n"
                     "[Service]\nType=notify\nNotifyAccess=main\nUser=root\nExecStart=" +
                     SystemdWord(service.program_path) + "\nRestart=no\n";
  // The service must use the status key the administrator installed it with.
  const auto store = GetEnvironment("VELSERVER2_STORE");
  if (store && !store->empty())
    text += "Environment=" + SystemdWord("VELSERVER2_STORE=" + *store) + "\n";
  text += "\n[Install]\nWantedBy=multi-user.target\n";
  return text;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string ServiceRegistrationPath(const ServiceDefinition& service) {
  return UnitFolder() + "/" + service.name + ".service";
}

void InstallService(const ServiceDefinition& service) {
  const std::string unit = ServiceRegistrationPath(service);
  if (PathExists(unit)) throw Error("Unit file " + unit + " already exists.");
  if (!DirectoryExists(UnitFolder())) {
    throw Error("Unit folder " + UnitFolder() + " does not exist.");
  }
  WriteWholeFile(unit, UnitText(service));
  if (!ManagesRealSystemd()) return;
  try {
    Systemctl({"daemon-reload"});
    Systemctl({"enable", service.name + ".service"});
  } catch (const Error&) {
    // Leave no half-made registration behind.
    ::unlink(unit.c_str());
    throw;
  }
}

void UninstallService(const ServiceDefinition& service) {
  const std::string unit = ServiceRegistrationPath(service);
  if (!PathExists(unit)) throw Error("Unit file " + service.name + ".service does not exist.");
  if (ManagesRealSystemd()) Systemctl({"disable", service.name + ".service"});
  if (::unlink(unit.c_str()) != 0) {
    throw Error("Cannot remove " + unit + ": " + std::strerror(errno));
  }
  if (ManagesRealSystemd()) Systemctl({"daemon-reload"});
}

bool StartedByServiceManager() {
  // systemd gives every process it starts for a unit the invocation id of that run.
  const auto invocation = GetEnvironment("INVOCATION_ID");
  return invocation && !invocation->empty();
}

std::string NotStartedByServiceManagerText() {
  return "The service process could not connect to the service manager: it was not started "
         "by systemd. Start it with \"systemctl start ZezUvozizo2\", or run it in the "
         "foreground with \"vel_service run\".";
}

void ReportServiceState(ServiceState state) {
  const auto socket_path = GetEnvironment("NOTIFY_SOCKET");
  if (!socket_path || socket_path->empty() ||
      socket_path->size() >= sizeof(sockaddr_un{}.sun_path)) {
    return;
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path->data(), socket_path->size());
  // An abstract socket name starts with '@' in the variable and with NUL on the wire.
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
  const char* message = state == ServiceState::kRunning ? "READY=1" : "STOPPING=1";
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_path->size());
  ::sendto(fd, message, std::strlen(message), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&address), length);
  ::close(fd);
}

void ReportServiceStopped(int) {}

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

bool SystemIsStopping() {
  if (!StartedByServiceManager() || ::access("/usr/bin/systemctl", X_OK) != 0) return false;
  std::string state;
  RunAndWait({"/usr/bin/systemctl", "is-system-running"}, &state);
  return state.rfind("stopping", 0) == 0;
}

}  // namespace

ControlChannel::ControlChannel() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ControlChannel::~ControlChannel() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::optional<ControlRequest> ControlChannel::Wait() {
  const sigset_t set = StopSignals();
  while (!closed_) {
    // A short wait lets Close() end the loop without a signal of its own.
    const timespec step{0, 100'000'000};
    const int signal_number = ::sigtimedwait(&set, nullptr, &step);
    if (signal_number < 0) continue;
    if (signal_number == SIGTERM && SystemIsStopping()) return ControlRequest::kShutdown;
    return ControlRequest::kStop;
  }
  return std::nullopt;
}

}  // namespace vel::platform
