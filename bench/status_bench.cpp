// One log line into a category log and the global log, both at their full 100 KB: the cost
// of every WriteLog once a service has run for a while (two reads and two rewrites of
// 100 KB values in the SQLite status key).
#include <benchmark/benchmark.h>

#include "platform/status_key.h"
#include "platform/system.h"
#include "status/status_log.h"
#include "support/temp_dir.h"

namespace {

void BM_WriteLogFullLogs(benchmark::State& state) {
  vel::testing::TempDir dir;
  auto key = vel::platform::OpenStatusKey(dir.File("status.db"));
  auto clock = vel::platform::MakeSystemClock();
  vel::StatusLog status(*key, *clock);
  const std::string full(100001, 'x');
  key->WriteString("log_sql", full);
  key->WriteString("log_global", full);
  for (auto _ : state) {
    status.WriteLog("sql", " [3] select dat,tim,kw FROM m2401 where trim(tim)<>''");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteLogFullLogs)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
