// Scanning the schedule table m2401 of a million rows the way the free-slot statement reads
// it: whole records in large chunks, the deletion flag, two integers, a date and three text
// fields looked at in place. The goal is 10 million rows a second; python3-dbf, an
// independent reader of the same format, is measured on the same file as the peer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string_view>

#include "core/text.h"
#include "database/dbf/table.h"
#include "database/dbf/table_writer.h"
#include "support/clinic_tables.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Records per read: 1,000,000 rows take 244 full reads of 4096 and a last read of 576.
constexpr std::size_t kRows = 1'000'000;
constexpr std::uint32_t kChunk = 4096;
const vel::Date kToday = vel::Date::FromCivil({2026, 12, 8});

// One folder with the million-row table for the whole run, removed at exit.
const vel::testing::TempDir& Clinic() {
  static const vel::testing::TempDir dir;
  // The lambda runs only on the first call, so the table is written once however many benchmarks
  // call Clinic(); made exists only to run it.
  static const bool made = [] {
    vel::testing::M2401Generator generator(vel::Date{kToday.days - 300});
    vel::testing::CreateM2401(dir.str(), kRows, generator);
    return true;
  }();
  (void)made;
  return dir;
}

void BM_ScanFreeSlots(benchmark::State& state) {
  const std::string folder = Clinic().str();
  std::int64_t free = 0;
  std::vector<std::byte> records;
  for (auto _ : state) {
    // The table is opened inside the loop, so the open and the field lookups are part of each
    // timed scan.
    auto table = vel::db::OpenTable(folder, "m2401", false);
    // Each FindField result is dereferenced, so all five fields must exist in m2401.
    const std::size_t dat = *table->FindField("dat");
    const std::size_t tim = *table->FindField("tim");
    const std::size_t kl = *table->FindField("kl");
    const std::size_t fiol = *table->FindField("fiol");
    const std::size_t ist_zap = *table->FindField("ist_zap");
    const std::size_t length = table->record_length();
    free = 0;
    // Whole records are read a chunk at a time; count caps the last chunk at the rows left.
    for (std::uint32_t first = 0; first < table->record_count(); first += kChunk) {
      const std::uint32_t count = std::min(kChunk, table->record_count() - first);
      table->ReadRecords(first, count, records);
      for (std::uint32_t i = 0; i < count; ++i) {
        // Record i of the chunk starts i * length bytes into the buffer.
        const std::span<const std::byte> record(records.data() + i * length, length);
        // Cheapest tests first, in the order of the free-slot conditions: deletion flag, blank
        // time, date window, kl, fiol, then the search for '2' in ist_zap.
        if (table->IsDeleted(record)) continue;
        if (vel::Trim(table->CharacterView(record, tim)).empty()) continue;
        const vel::db::Value day = table->Decode(record, dat);
        // A null date drops the row; otherwise the day number must lie from kToday to kToday + 15
        // inclusive.
        if (day.is_null() || day.integer < kToday.days || day.integer > kToday.days + 15) continue;
        if (table->Decode(record, kl).integer >= 1) continue;
        if (!vel::Trim(table->CharacterView(record, fiol)).empty()) continue;
        if (table->CharacterView(record, ist_zap).find('2') == std::string_view::npos) continue;
        ++free;
      }
    }
    benchmark::DoNotOptimize(free);
  }
  // free_slots is the last pass's count; every pass reads the same file.
  state.counters["free_slots"] = static_cast<double>(free);
  // Items are all rows read, not the free slots found.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}
BENCHMARK(BM_ScanFreeSlots)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_DecodeEveryField(benchmark::State& state) {
  const std::string folder = Clinic().str();
  std::vector<std::byte> records;
  for (auto _ : state) {
    auto table = vel::db::OpenTable(folder, "m2401", false);
    const std::size_t length = table->record_length();
    std::int64_t sum = 0;
    for (std::uint32_t first = 0; first < table->record_count(); first += kChunk) {
      const std::uint32_t count = std::min(kChunk, table->record_count() - first);
      table->ReadRecords(first, count, records);
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::span<const std::byte> record(records.data() + i * length, length);
        for (std::size_t f = 0; f < table->fields().size(); ++f) {
          // Summing the decoded text lengths gives the loop a result that DoNotOptimize keeps, so
          // no field's decoding is dropped.
          sum += static_cast<std::int64_t>(table->Decode(record, f).text.size());
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}
BENCHMARK(BM_DecodeEveryField)->Unit(benchmark::kMillisecond);

// The peer: python3-dbf reading the same five fields of the first 100,000 rows.
void BM_PeerPython3DbfScan(benchmark::State& state) {
  // The peer reads a tenth of the table; items processed use this count, so the rows-per-second
  // figures still compare.
  constexpr int kPeerRows = 100'000;
  const std::string path = Clinic().File("m2401.dbf");
  // The script counts rows that are not deleted and have a time, kl below 1, a blank fiol, a '2'
  // in ist_zap and a date.
  const std::string script =
      "import dbf,sys\n"
      "t=dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY); n=0\n"
      "for i in range(" +
      std::to_string(kPeerRows) +
      "):\n"
      "  r=t[i]\n"
      "  if dbf.is_deleted(r) or not r.tim.strip() or r.kl>=1 or r.fiol.strip(): continue\n"
      "  if '2' in r.ist_zap and r.dat is not None: n+=1\n"
      "print(n)\n";
  for (auto _ : state) {
    // Manual time around the whole child process, so Python's start-up and the dbf import are in
    // the peer's figure.
    const auto start = std::chrono::steady_clock::now();
    const auto result = vel::testing::RunProgram(
        "", "/usr/bin/python3",
        "-c " + vel::testing::ShellQuote(script) + " " + vel::testing::ShellQuote(path));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A failing child skips the benchmark and shows its error output.
    if (result.exit_code != 0) {
      state.SkipWithError(("python3-dbf failed: " + result.err).c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  state.SetItemsProcessed(state.iterations() * kPeerRows);
}
// One iteration only, since each one starts a Python process.
BENCHMARK(BM_PeerPython3DbfScan)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_WriteSchedule(benchmark::State& state) {
  constexpr std::size_t kWritten = 100'000;
  for (auto _ : state) {
    // A fresh folder each iteration, removed when it goes out of scope, so the removal is timed
    // along with the writing.
    vel::testing::TempDir dir;
    vel::testing::M2401Generator generator(kToday);
    vel::testing::CreateM2401(dir.str(), kWritten, generator);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWritten));
}
BENCHMARK(BM_WriteSchedule)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
