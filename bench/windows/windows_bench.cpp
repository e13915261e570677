// The Windows program's speed on the registry status key, run under Wine (or on Windows):
//
//   WriteLog    one "sql" line (a category line and a global line) with every log of the key
//               at its full 100 KB: the median and the 90th percentile of 500 calls
//               (goal: median at most 1 ms)
//   QuietPass   main-loop passes a second against a booking server that answers at once,
//               nothing changing at the clinic, every log full (the Linux figure comes from
//               exchange_bench's BM_QuietPass in the same run, see scripts/lib/bench-windows)
//
// Timed by hand: Google Benchmark has no build for the mingw-w64 target on Debian.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/status_key.h"
#include "platform/system.h"
#include "service/service_module.h"
#include "standin/booking_standin.h"
#include "support/clinic_tables.h"
#include "support/temp_dir.h"

namespace vel {
namespace {

using Steady = std::chrono::steady_clock;

constexpr const char* kLocation = "HKEY_CURRENT_USER\\Software\\VelServer2 benchmark";

struct QuietService {
  QuietService() {
    const auto clinic = dir.path() / "clinic";
    std::filesystem::create_directories(clinic);
    testing::CreateSampleClinic(clinic.string(), clock->Now().DatePart(), 100, 2000);
    testing::WriteFileBytes(clinic / "zavodev.exe", "MZ");
    {
      auto key = platform::OpenStatusKey(kLocation);
      for (const auto& value : key->ListValues()) key->RemoveValue(value.name);
      key->WriteString("path", clinic.string());
      key->WriteString("server", server.Url());
      for (const char* log : {"log_global", "log_system", "log_sql", "log_login", "log_zapis"}) {
        key->WriteString(log, std::string(100001, 'x'));
      }
    }
    server.SetIdleReply("&");
    ModuleOptions options;
    options.clock = clock.get();
    options.open_status_key = [] {
      return platform::OpenStatusStore(kLocation, platform::StoreUse::kService);
    };
    options.program_folder = dir.str() + "\\";
    module = std::make_unique<TZezUvozizo2>(std::move(options));
    module->ServiceStart();
    module->PrepareMainLoop();
    module->RunPass();  // the first pass sends everything; the ones after it are quiet
  }
  testing::TempDir dir;
  std::unique_ptr<Clock> clock = platform::MakeSystemClock();
  standin::BookingStandin server;
  std::unique_ptr<TZezUvozizo2> module;
};

double Milliseconds(Steady::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace
}  // namespace vel

int main() {
  using namespace vel;
  QuietService service;

  std::vector<double> times;
  for (int i = 0; i < 500; ++i) {
    const auto start = Steady::now();
    service.module->status().WriteLog("sql",
                                      " [3] select dat,tim,kw FROM m2401 where trim(tim)<>''");
    times.push_back(Milliseconds(Steady::now() - start));
  }
  std::sort(times.begin(), times.end());
  std::printf("WriteLog (full 100 KB logs, registry): median %.3f ms, p90 %.3f ms, max %.3f ms\n",
              times[times.size() / 2], times[times.size() * 9 / 10], times.back());

  const auto start = Steady::now();
  long passes = 0;
  while (passes < 200 || Steady::now() - start < std::chrono::seconds(5)) {
    service.module->RunPass();
    ++passes;
  }
  const double seconds = Milliseconds(Steady::now() - start) / 1000;
  std::printf("QuietPass: %ld passes in %.2f s: %.1f passes/s\n", passes, seconds,
              passes / seconds);

  auto key = platform::OpenStatusKey(kLocation);
  for (const auto& value : key->ListValues()) key->RemoveValue(value.name);
  return 0;
}
