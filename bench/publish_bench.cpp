// Publication at the size of a large clinic: a million patients, a million schedule slots.
//
//   BM_LoadPatientDirectory   m1005 of 1,000,000 patients into the directory (goal <= 1.5 s);
//                             counter bytes_per_patient (goal <= 100)
//   BM_LoginIndex             one login lookup through the index (goal median <= 2 us) ...
//   BM_LoginLinearScan        ... beside the scan of a plain table of entries it replaces
//   BM_LoginPatient           the whole answer, with a status key that costs nothing
//   BM_ListFreeSlots          the free-slot list of a 1,000,000-row m2401
//   BM_ExportSchedule         ExportTable of the whole m2401: export text in MB/s (goal >= 100)
#include <benchmark/benchmark.h>

#include <memory>

#include "booking/slot_exports.h"
#include "patients/patient_load.h"
#include "patients/patient_login.h"
#include "publish/export_table.h"
#include "support/clinic_fixture.h"
#include "support/clinic_tables.h"

namespace vel {
namespace {

constexpr std::size_t kRows = 1'000'000;

// A status store that keeps nothing, so that a benchmark measures the operation, not its log.
class NullStatusStore final : public platform::StatusStore {
 public:
  std::optional<platform::StoredValue> Get(std::string_view) override { return {}; }
  bool Put(std::span<const platform::StoredValue>) override { return true; }
  bool Remove(std::string_view) override { return false; }
  std::vector<platform::StoredValue> List() override { return {}; }
};

// The clinic is generated once for all benchmarks of the run.
struct BigClinic {
  BigClinic() {
    testing::M1005Generator patients;
    testing::CreateM1005(fixture.dir.str(), kRows, patients);
    testing::M2401Generator slots(fixture.Day(-30));
    testing::CreateM2401(fixture.dir.str(), kRows, slots);
    ClinicDatabase quiet{fixture.ado, fixture.sql, status, fixture.clock};
    LoadPatientDirectory(quiet, status, directory);
    for (std::int32_t n = 1; n <= directory.PatientCount(); ++n) {
      plain.push_back(directory.Entry(n));
    }
  }
  testing::ClinicFixture fixture;
  platform::StatusKey null_key{std::make_unique<NullStatusStore>()};
  StatusLog status{null_key, fixture.clock};
  PatientDirectory directory;
  std::vector<pac_rec> plain;  // the fixed table of entries a scan would go through
};

BigClinic& Clinic() {
  static BigClinic clinic;
  return clinic;
}

void BM_LoadPatientDirectory(benchmark::State& state) {
  auto& clinic = Clinic();
  ClinicDatabase db{clinic.fixture.ado, clinic.fixture.sql, clinic.status, clinic.fixture.clock};
  PatientDirectory directory;
  for (auto _ : state) LoadPatientDirectory(db, clinic.status, directory);
  state.counters["patients"] = directory.PatientCount();
  state.counters["bytes_per_patient"] =
      static_cast<double>(directory.MemoryBytes()) / directory.PatientCount();
}
BENCHMARK(BM_LoadPatientDirectory)->Unit(benchmark::kMillisecond)->Iterations(3);

// Patients spread over the directory, so that lookups are not all cache hits.
const pac_rec& Pick(std::size_t i) {
  const auto& plain = Clinic().plain;
  return plain[(i * 7919) % plain.size()];
}

void BM_LoginIndex(benchmark::State& state) {
  auto& clinic = Clinic();
  std::size_t i = 0;
  for (auto _ : state) {
    const pac_rec& p = Pick(i++);
    benchmark::DoNotOptimize(clinic.directory.FindLogin(p.fiol, p.npol));
  }
}
BENCHMARK(BM_LoginIndex)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_LoginLinearScan(benchmark::State& state) {
  auto& clinic = Clinic();
  std::size_t i = 0;
  for (auto _ : state) {
    const pac_rec& p = Pick(i++);
    std::vector<std::int32_t> found;
    for (std::size_t n = 0; n < clinic.plain.size(); ++n) {
      if (clinic.plain[n].npol == p.npol && clinic.plain[n].fiol == p.fiol) {
        found.push_back(static_cast<std::int32_t>(n + 1));
      }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_LoginLinearScan)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_LoginPatient(benchmark::State& state) {
  auto& clinic = Clinic();
  std::size_t i = 0;
  for (auto _ : state) {
    const pac_rec& p = Pick(i++);
    benchmark::DoNotOptimize(
        LoginPatient(clinic.directory, clinic.status, clinic.fixture.clock, p.fiol, p.npol));
  }
}
BENCHMARK(BM_LoginPatient)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_ListFreeSlots(benchmark::State& state) {
  auto& clinic = Clinic();
  ClinicDatabase db{clinic.fixture.ado, clinic.fixture.sql, clinic.status, clinic.fixture.clock};
  std::size_t bytes = 0;
  for (auto _ : state) bytes = ListFreeSlots(db).size();
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListFreeSlots)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExportSchedule(benchmark::State& state) {
  auto& clinic = Clinic();
  ClinicDatabase db{clinic.fixture.ado, clinic.fixture.sql, clinic.status, clinic.fixture.clock};
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = ExportTable(db, "nomer", "SELECT * FROM m2401").size();
    state.SetBytesProcessed(state.bytes_processed() + static_cast<std::int64_t>(bytes));
  }
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExportSchedule)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vel

BENCHMARK_MAIN();
