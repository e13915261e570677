// The restart and update batch files, started hidden and detached from the service.
#include <windows.h>

#include <cstring>

#include "platform/launch.h"
#include "platform/windows/win_text.h"

namespace vel::platform {

const ScriptKind kScriptKind = ScriptKind::kBatch;
const char* const kUpdateScriptName = "serv.bat";
const char* const kProgramFileName = "vel_service.exe";
const char* const kNewProgramFileName = "vel_servicenew.exe";

std::string RestartScriptPath(const std::string&) { return "c:\\serv.bat"; }

bool LaunchDetached(const std::string& script_path) {
  const std::wstring script = win::Widen(script_path);
  const DWORD attributes = GetFileAttributesW(script.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // The command interpreter of the system, as WinExec would find it for a batch file.
  std::wstring interpreter(MAX_PATH, L'\0');
  const UINT length = GetSystemDirectoryW(interpreter.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  interpreter.resize(length);
  interpreter += L"\\cmd.exe";
  std::wstring command = L"\"" + interpreter + L"\" /c \"\"" + script + L"\"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  // Its own process group and no console of ours: the batch file outlives the service it
  // stops, and a Ctrl-C meant for the service does not reach it.
  const BOOL started =
      CreateProcessW(interpreter.c_str(), command.data(), nullptr, nullptr, FALSE,
                     CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW | CREATE_BREAKAWAY_FROM_JOB,
                     nullptr, nullptr, &startup, &process);
  if (!started) {
    // A service inside a job that forbids breaking away still gets its script started.
    if (GetLastError() != ERROR_ACCESS_DENIED ||
        !CreateProcessW(interpreter.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process)) {
      return false;
    }
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool IsExecutableImage(const std::string& bytes) {
  // "MZ", and at the offset stored at 0x3C the PE signature.
  if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) return false;
  std::uint32_t offset = 0;
  std::memcpy(&offset, bytes.data() + 0x3C, sizeof offset);
  return offset <= bytes.size() - 4 && bytes.compare(offset, 4, std::string("PE\0\0", 4)) == 0;
}

}  // namespace vel::platform
