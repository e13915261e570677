// The process of the running service: under the service manager, or in the foreground.
#pragma once

namespace vel {

// Creates the service module and runs it until the service manager (or Ctrl-C / SIGTERM in
// the foreground) stops it. Returns the process's exit code.
int RunServiceProcess();

// The program was started without a switch: it runs as the service when the service manager
// started it, and otherwise reports (as an error event) that it cannot connect to it.
int RunAsServiceOrReport();

// The program file's name without its folder, the source of the program's own error events.
const char* ProgramFileName();

}  // namespace vel
