// Process-level services of the operating system: time, the program's own location, the
// environment, error events and the OEM code page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace vel::platform {

// The machine's local clock; Sleep really blocks.
std::unique_ptr<Clock> MakeSystemClock();

// The full path of the running program file.
std::string ProgramPath();
// The folder of the program file with its trailing separator ("/opt/vel/", "C:\vel\").
std::string ProgramFolder();

std::optional<std::string> GetEnvironment(const char* name);

// An error event for the administrator: the application event log on Windows, syslog and
// stderr on POSIX. `source` names the reporter (the service name or the program file's name).
void ReportErrorEvent(std::string_view source, std::string_view message);

// Windows-1251 text in the console (OEM) code page that batch files are read in; unchanged
// on POSIX, where scripts take the bytes as they are.
std::string ToOemText(std::string_view text);

}  // namespace vel::platform
