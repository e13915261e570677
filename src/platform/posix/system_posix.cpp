/*
 * Implements the POSIX side of the system services. The clock reads the realtime clock as local
 * civil time, and the program's path comes from the /proc/self/exe link. Errors are reported to
 * both syslog and stderr. The Windows conversions and message boxes are identities or do nothing
 * here, and the console is always reported as where messages go.
 */
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/system.h"

namespace vel::platform {

namespace {

class SystemClock final : public Clock {
 public:
  DateTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    // Milliseconds come from truncating tv_nsec, so 999,999,999 ns gives 999; tm_year and tm_mon
    // are moved from their 1900-based and 0-based forms.
    return DateTime::FromParts(CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                               CivilTime{local.tm_hour, local.tm_min, local.tm_sec,
                                         static_cast<int>(ts.tv_nsec / 1'000'000)});
  }
  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

std::unique_ptr<Clock> MakeSystemClock() { return std::make_unique<SystemClock>(); }

std::string ProgramPath() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // A failed readlink yields the empty path, which ProgramFolder then turns into "./".
  if (n <= 0) return {};
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::optional<std::string> GetEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void ReportErrorEvent(std::string_view source, std::string_view message) {
  const std::string ident(source);
  // Each report opens and closes the log, so the identifier of every entry is the `source` given
  // with that call.
  openlog(ident.c_str(), LOG_PID, LOG_DAEMON);
  syslog(LOG_ERR, "%.*s", static_cast<int>(message.size()), message.data());
  closelog();
  std::fprintf(stderr, "%s: %.*s\n", ident.c_str(), static_cast<int>(message.size()),
               message.data());
}

std::string ToOemText(std::string_view text) { return std::string(text); }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

void UseUnicodeConsole() {}

bool MessagesGoToConsole() { return true; }

void ShowMessageBox(std::string_view, bool) {}

}  // namespace vel::platform
