// Quiet exchange cycles against a booking server that answers at once, with every log of the
// status key at its full 100 KB: how many passes of the main loop a second the service makes
// when nothing changes (goal: at least 500), and where their time goes.
//
//   BM_QuietPass        one main-loop pass: "Go.", the cycle (nine file ages, the POST, the
//                       reply's log line and values), "End."
//   BM_LogAppendGlobal  one global log line (the pass writes four) ...
//   BM_LogAppendSystem  ... and one "system" line, which also writes the global log (one)
//   BM_PostOnly         the POST of the quiet form alone
//   BM_QuietPassDiskWrites
//                       bytes the process writes to disk per quiet pass (write_bytes of
//                       /proc/self/io), over at least 1000 passes and 5 seconds, everything
//                       flushed at the end (goal: at most 4096)
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "exchange/http_client.h"
#include "exchange/multipart_form.h"
#include "platform/status_key.h"
#include "platform/system.h"
#include "service/service_module.h"
#include "standin/booking_standin.h"
#include "support/clinic_tables.h"
#include "support/temp_dir.h"

namespace vel {
namespace {

struct QuietService {
  QuietService() {
    const auto clinic = dir.path() / "clinic";
    std::filesystem::create_directories(clinic);
    testing::CreateSampleClinic(clinic.string(), clock->Now().DatePart(), 100, 2000);
    testing::WriteFileBytes(clinic / "zavodev.exe", "MZ");
    {
      auto key = platform::OpenStatusKey(store);
      key->WriteString("path", clinic.string());
      key->WriteString("server", server.Url());
      for (const char* log : {"log_global", "log_system", "log_sql", "log_login", "log_zapis"}) {
        key->WriteString(log, std::string(100001, 'x'));
      }
    }
    server.SetIdleReply("&");
    ModuleOptions options;
    options.clock = clock.get();
    options.open_status_key = [this] {
      return platform::OpenStatusStore(store, platform::StoreUse::kService);
    };
    options.program_folder = dir.str() + "/";
    module = std::make_unique<TZezUvozizo2>(std::move(options));
    module->ServiceStart();
    module->PrepareMainLoop();
    module->RunPass();  // the first pass sends everything; the ones after it are quiet
  }
  testing::TempDir dir;
  std::string store = dir.File("status.db");
  std::unique_ptr<Clock> clock = platform::MakeSystemClock();
  standin::BookingStandin server;
  std::unique_ptr<TZezUvozizo2> module;
};

QuietService& Service() {
  static QuietService service;
  return service;
}

void BM_QuietPass(benchmark::State& state) {
  auto& service = Service();
  for (auto _ : state) service.module->RunPass();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuietPass)->Unit(benchmark::kMicrosecond)->MinTime(3)->UseRealTime();

void BM_LogAppendGlobal(benchmark::State& state) {
  auto& service = Service();
  for (auto _ : state) service.module->status().WriteLog("global", "GET");
}
BENCHMARK(BM_LogAppendGlobal)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LogAppendSystem(benchmark::State& state) {
  auto& service = Service();
  for (auto _ : state) service.module->status().WriteLog("system", "GET: &");
}
BENCHMARK(BM_LogAppendSystem)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PostOnly(benchmark::State& state) {
  auto& service = Service();
  exchange::HttpClient client;
  for (auto _ : state) {
    exchange::MultipartForm form(service.clock->Now());
    form.AddField("version", "602");
    form.AddField("soft", "1569485692");
    benchmark::DoNotOptimize(
        client.PostForm(service.server.Url() + "/medic/server.php?id=&pass=", form));
  }
}
BENCHMARK(BM_PostOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What this process has caused to be written to the disk so far, if the system says.
std::optional<double> DiskBytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string field;
  double value = 0;
  while (io >> field >> value) {
    if (field == "write_bytes:") return value;
  }
  return std::nullopt;
}

void BM_QuietPassDiskWrites(benchmark::State& state) {
  auto& service = Service();
  service.module->status().key().Flush();
  for (auto _ : state) {
    const auto before = DiskBytesWritten();
    if (!before) {
      state.SkipWithError("the system does not report the bytes written to disk");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    double passes = 0;
    while (passes < 1000 || std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      service.module->RunPass();
      ++passes;
    }
    service.module->status().key().Flush();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    state.counters["passes"] = passes;
    state.counters["passes_per_second"] = passes / seconds.count();
    state.counters["bytes_per_pass"] = (*DiskBytesWritten() - *before) / passes;
  }
}
BENCHMARK(BM_QuietPassDiskWrites)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vel

BENCHMARK_MAIN();
