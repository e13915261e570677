// The platform seam: everything the portable core asks of the operating system.
//
// Nothing outside src/platform/ includes an OS header. Each piece of the seam has a header of
// its own; posix/ and windows/ implement them and CMake builds one of the two. The pieces:
//
//   status_key.h    the status key (registry on Windows, an SQLite file on POSIX)
//   system.h        clock, program location, environment, error events, OEM text
//   files.h         file ages, whole-file writes, shared table-file access
//   socket.h        TCP connections with per-wait time-outs and a cross-thread shutdown
//   launch.h        starting a script detached from the service
//   process.h       child processes, for tests and tools that run the real program
//   service_host.h  install, uninstall, and running under the service manager
#pragma once

#include "platform/files.h"
#include "platform/launch.h"
#include "platform/process.h"
#include "platform/service_host.h"
#include "platform/socket.h"
#include "platform/status_key.h"
#include "platform/system.h"
