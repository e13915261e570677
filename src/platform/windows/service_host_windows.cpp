// The service control manager as the service manager.
//
// Threads: the dispatcher thread holds StartServiceCtrlDispatcherW for the life of the service;
// the control handler runs on it and only queues each control code; the service's control
// thread (the runner's) takes them from the queue in ControlChannel::Wait, reporting pause
// and continue there itself. In the foreground (`vel_service run`) the same queue receives
// Ctrl-C, Ctrl-Break and the closing of the console as stop requests.
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/error.h"
#include "core/identity.h"
#include "platform/service_host.h"
#include "platform/windows/win_text.h"

namespace vel::platform {

namespace {

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr const char* kEventSourcesKey =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

enum class Connection { kUnknown, kConnected, kFailed };

// The process's one connection to the service control manager.
struct ServiceShell {
  std::mutex mutex;
  std::condition_variable changed;
  Connection connection = Connection::kUnknown;
  DWORD failure = ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
  SERVICE_STATUS_HANDLE status_handle = nullptr;
  DWORD check_point = 0;
  std::deque<DWORD> controls;
  bool finished = false;
  std::thread dispatcher;
};

ServiceShell& Shell() {
  static ServiceShell shell;
  return shell;
}

std::wstring WideServiceName() { return win::Widen(kServiceName); }

void SetState(DWORD state, DWORD exit_code = NO_ERROR, DWORD specific = 0) {
  ServiceShell& shell = Shell();
  std::lock_guard lock(shell.mutex);
  if (shell.connection != Connection::kConnected || shell.status_handle == nullptr) return;
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  status.dwControlsAccepted =
      pending ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
  status.dwWin32ExitCode = exit_code;
  status.dwServiceSpecificExitCode = specific;
  status.dwCheckPoint = pending ? ++shell.check_point : 0;
  // The stop waits for the exchange in progress, which a stop ends at once.
  status.dwWaitHint = pending ? 30000 : 0;
  SetServiceStatus(shell.status_handle, &status);
}

void Queue(DWORD control) {
  ServiceShell& shell = Shell();
  std::lock_guard lock(shell.mutex);
  shell.controls.push_back(control);
  shell.changed.notify_all();
}

DWORD WINAPI ControlHandler(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      Queue(control);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

BOOL WINAPI ConsoleHandler(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      Queue(SERVICE_CONTROL_STOP);
      return TRUE;
    default:
      return FALSE;
  }
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  ServiceShell& shell = Shell();
  const std::wstring name = WideServiceName();
  const SERVICE_STATUS_HANDLE handle =
      RegisterServiceCtrlHandlerExW(name.c_str(), ControlHandler, nullptr);
  {
    std::lock_guard lock(shell.mutex);
    if (handle == nullptr) {
      shell.connection = Connection::kFailed;
      shell.failure = GetLastError();
      shell.changed.notify_all();
      return;
    }
    shell.status_handle = handle;
    shell.connection = Connection::kConnected;
    shell.changed.notify_all();
  }
  SetState(SERVICE_START_PENDING);
  // The service runs on the program's own threads; this one stays until it has stopped.
  std::unique_lock lock(shell.mutex);
  shell.changed.wait(lock, [&] { return shell.finished; });
}

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

[[noreturn]] void ThrowLastError() { throw Error(win::SystemErrorText(GetLastError())); }

// The event source under the service's name: the event viewer finds the messages' text in the
// program's message table.
void RegisterEventSource(const ServiceDefinition& service) {
  RegistryKey key;
  const LONG rc = RegCreateKeyExW(
      HKEY_LOCAL_MACHINE, win::Widen(kEventSourcesKey + service.name).c_str(), 0, nullptr,
      REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.out(), nullptr);
  if (rc != ERROR_SUCCESS) throw Error(win::SystemErrorText(rc));
  const std::wstring file = win::Widen(service.program_path);
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  LONG set = RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(file.c_str()),
                            static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
  if (set == ERROR_SUCCESS) {
    set = RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&types), sizeof types);
  }
  if (set != ERROR_SUCCESS) throw Error(win::SystemErrorText(set));
}

}  // namespace

std::string ServiceRegistrationPath(const ServiceDefinition& service) {
  return std::string("HKEY_LOCAL_MACHINE\\") + kServicesKey + service.name;
}

void InstallService(const ServiceDefinition& service) {
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (manager.get() == nullptr) ThrowLastError();
  // A path with a blank is quoted: unquoted, "C:\Program Files\x.exe" would let a
  // "C:\Program.exe" start as the system account.
  std::wstring command = win::Widen(service.program_path);
  if (command.find(L' ') != std::wstring::npos) command = L"\"" + command + L"\"";
  const ServiceHandle created(CreateServiceW(
      manager.get(), win::Widen(service.name).c_str(), win::Widen(service.display_name).c_str(),
      SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE,
      command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (created.get() == nullptr) ThrowLastError();
  try {
    RegisterEventSource(service);
  } catch (const Error&) {
    // Leave no half-made registration behind.
    DeleteService(created.get());
    throw;
  }
}

void UninstallService(const ServiceDefinition& service) {
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.get() == nullptr) ThrowLastError();
  const ServiceHandle opened(OpenServiceW(manager.get(), win::Widen(service.name).c_str(), DELETE));
  if (opened.get() == nullptr || !DeleteService(opened.get())) ThrowLastError();
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, win::Widen(kEventSourcesKey + service.name).c_str(),
                  KEY_WOW64_64KEY, 0);
}

bool StartedByServiceManager() {
  ServiceShell& shell = Shell();
  std::unique_lock lock(shell.mutex);
  if (shell.connection == Connection::kUnknown && !shell.dispatcher.joinable()) {
    shell.dispatcher = std::thread([] {
      const std::wstring name = WideServiceName();
      SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(name.c_str()), ServiceMain},
                                      {nullptr, nullptr}};
      const BOOL connected = StartServiceCtrlDispatcherW(table);
      const DWORD error = GetLastError();
      ServiceShell& s = Shell();
      std::lock_guard inner(s.mutex);
      if (!connected && s.connection == Connection::kUnknown) {
        s.connection = Connection::kFailed;
        s.failure = error;
      }
      s.changed.notify_all();
    });
  }
  shell.changed.wait(lock, [&] { return shell.connection != Connection::kUnknown; });
  if (shell.connection == Connection::kConnected) return true;
  lock.unlock();
  if (shell.dispatcher.joinable()) shell.dispatcher.join();
  return false;
}

std::string NotStartedByServiceManagerText() { return win::SystemErrorText(Shell().failure); }

void ReportServiceState(ServiceState state) {
  SetState(state == ServiceState::kRunning ? SERVICE_RUNNING : SERVICE_STOP_PENDING);
}

void ReportServiceStopped(int exit_code) {
  ServiceShell& shell = Shell();
  SetState(SERVICE_STOPPED, exit_code == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR,
           static_cast<DWORD>(exit_code));
  {
    std::lock_guard lock(shell.mutex);
    shell.finished = true;
    shell.changed.notify_all();
  }
  // The dispatcher returns once the manager has seen the stop: then the process may end.
  if (shell.dispatcher.joinable()) shell.dispatcher.join();
}

ControlChannel::ControlChannel() {
  ServiceShell& shell = Shell();
  std::lock_guard lock(shell.mutex);
  if (shell.connection != Connection::kConnected) SetConsoleCtrlHandler(ConsoleHandler, TRUE);
}

ControlChannel::~ControlChannel() { SetConsoleCtrlHandler(ConsoleHandler, FALSE); }

std::optional<ControlRequest> ControlChannel::Wait() {
  ServiceShell& shell = Shell();
  while (!closed_) {
    DWORD control = 0;
    {
      std::unique_lock lock(shell.mutex);
      // A short wait lets Close() end the loop without a request of its own.
      if (!shell.changed.wait_for(lock, std::chrono::milliseconds(100),
                                  [&] { return !shell.controls.empty(); })) {
        continue;
      }
      control = shell.controls.front();
      shell.controls.pop_front();
    }
    switch (control) {
      case SERVICE_CONTROL_STOP:
        return ControlRequest::kStop;
      case SERVICE_CONTROL_SHUTDOWN:
        return ControlRequest::kShutdown;
      case SERVICE_CONTROL_PAUSE:
        // Only the reported state changes: the exchange goes on.
        SetState(SERVICE_PAUSED);
        break;
      case SERVICE_CONTROL_CONTINUE:
        SetState(SERVICE_RUNNING);
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace vel::platform
