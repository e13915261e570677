// Process-level services of the operating system: time, the program's own location, the
// environment, error events and the OEM code page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"

namespace vel::platform {

// The machine's local clock; Sleep really blocks.
std::unique_ptr<Clock> MakeSystemClock();

// The full path of the running program file. On Windows it is Windows-1251 text: a path
// with characters outside that code page fails with an Error that says so.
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

// The command line's arguments after the program's name: on Windows taken from the system's
// UTF-16 command line as Windows-1251 text (a character outside it becomes '?'), on POSIX
// argv unchanged.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Lets std::cout and std::cerr take UTF-8 text for people: a Windows console shows it through
// its Unicode output whatever its code page; redirected to a file or pipe, and on POSIX, the
// bytes pass unchanged.
void UseUnicodeConsole();

// Whether messages for the administrator go to the console (with the exit code telling
// success or failure) rather than into a message box: always on POSIX; on Windows when the
// program shares its console with the one that started it (cmd, PowerShell, an install
// script) or its output is redirected.
bool MessagesGoToConsole();
// A message box with `text` (Windows-1251) under the service's display name; nothing on POSIX.
void ShowMessageBox(std::string_view text, bool error);

}  // namespace vel::platform
