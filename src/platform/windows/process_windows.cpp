// Child processes through CreateProcessW; the stop request is Ctrl-Break to the child's own
// process group, which `vel_service run` takes like Ctrl-C.
#include <windows.h>

#include <map>

#include "core/error.h"
#include "platform/process.h"
#include "platform/windows/win_text.h"

namespace vel::platform {

namespace {

// One argument quoted as the C runtime's parser reads it back.
std::wstring QuotedArgument(const std::wstring& argument) {
  // Non-empty arguments without whitespace or quotes pass unchanged; an empty one becomes "" so it
  // still counts as an argument.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  // Backslashes are doubled only where a quote follows, their own or the closing one; e.g. `a "b"`
  // becomes `"a \"b\""` and `my dir\` becomes `"my dir\\"`.
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// Environment names ignore letter case on Windows.
struct NoCaseLess {
  // Ordinal comparison ignoring case, so PATH and Path land on one map key, which keeps the
  // spelling first inserted.
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
  }
};

// Owns the child's process and thread handles; exit_code_ caches the code once Wait has seen the
// exit.
class WindowsChild final : public ChildProcess {
 public:
  explicit WindowsChild(PROCESS_INFORMATION info) : info_(info) {}
  ~WindowsChild() override {
    // A child never seen to exit is killed with code 1, waited for up to 10 s, then its handles
    // closed.
    if (!exit_code_) {
      TerminateProcess(info_.hProcess, 1);
      WaitForSingleObject(info_.hProcess, 10000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  WindowsChild(const WindowsChild&) = delete;
  WindowsChild& operator=(const WindowsChild&) = delete;

  void RequestStop() override {
    // The child's process id names its own process group, since it was started with
    // CREATE_NEW_PROCESS_GROUP.
    if (!exit_code_) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, info_.dwProcessId);
  }

  std::optional<int> Wait(std::chrono::milliseconds timeout) override {
    if (exit_code_) return exit_code_;
    // Clamped to 0 .. 0x7FFFFFFF ms so the value never becomes INFINITE; e.g. -5 ms only polls,
    // and nullopt means still running.
    const auto ms = timeout.count() < 0            ? 0
                    : timeout.count() > 0x7FFFFFFF ? 0x7FFFFFFF
                                                   : timeout.count();
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(ms)) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(info_.hProcess, &code);
      exit_code_ = static_cast<int>(code);
    }
    return exit_code_;
  }

 private:
  PROCESS_INFORMATION info_;
  std::optional<int> exit_code_;
};

}  // namespace

std::unique_ptr<ChildProcess> StartChildProcess(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::string& output_file) {
  std::map<std::wstring, std::wstring, NoCaseLess> variables;
  // Starts from this process's environment, then applies the overrides.
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      const auto equals = text.find(L'=', 1);  // "=C:=C:\..." entries start with '='
      if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : environment) {
    // An empty value removes the variable instead of setting it empty.
    if (value.empty()) {
      variables.erase(win::Widen(name));
    } else {
      variables[win::Widen(name)] = win::Widen(value);
    }
  }
  // Each name=value ends in a NUL, in the map's case-insensitive order, and an extra NUL ends the
  // block.
  std::wstring block;
  for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
  block += L'\0';

  std::wstring command;
  for (const auto& argument : argv) {
    if (!command.empty()) command += L' ';
    command += QuotedArgument(win::Widen(argument));
  }

  // Inheritable so the child gets it as stdout and stderr, with bInheritHandles TRUE; the file is
  // truncated on each start.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE output = CreateFileW(win::Widen(output_file).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    throw Error("Cannot create " + output_file + ": " + win::SystemErrorText(GetLastError()));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION info{};
  // argv.front() is also the application name, which CreateProcessW does not search for on PATH.
  const BOOL started =
      CreateProcessW(win::Widen(argv.front()).c_str(), command.data(), nullptr, nullptr, TRUE,
                     CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr,
                     &startup, &info);
  // Saved before CloseHandle, which could overwrite the last error.
  const DWORD error = GetLastError();
  // The child holds its own inherited copy, so the parent's is closed whether or not the start
  // succeeded.
  CloseHandle(output);
  if (!started) throw Error("Cannot start " + argv.front() + ": " + win::SystemErrorText(error));
  return std::make_unique<WindowsChild>(info);
}

}  // namespace vel::platform
