// The engine's selects over a million-row schedule and a million patients, with the same rows
// in an SQLite table (no index) running the equivalent queries as the peer.
//
// Goal: the free-slot select no slower than SQLite and at least 10 million rows scanned per
// second ("items_per_second" counts the table's rows, not the matches).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/regional.h"
#include "database/connection.h"
#include "database/query.h"
#include "support/clinic_tables.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace {

using vel::Date;
using vel::DateTime;

// One million rows in each table; the engine and SQLite runners are given these counts as the rows
// scanned per iteration, so items_per_second is a rate over the whole table, whatever the match
// count.
constexpr std::size_t kSlots = 1'000'000;
constexpr std::size_t kPatients = 1'000'000;
// A fixed today instead of the wall clock, so the rows inside the sixteen-day window and the
// SQLite date literals below are the same on every run.
const Date kToday = Date::FromCivil({2026, 12, 8});
// The schedule starts a week before today, as a clinic's does.
const Date kFirstDay{kToday.days - 7};

// Pads with spaces to the field's width, or cuts to it: Padded("8:00", 5) gives "8:00 ". SQLite
// then holds the same trailing blanks the table file stores, which is why the SQLite queries trim
// or rtrim text before comparing it with ''.
std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// 2026-12-08, the form SQLite's own date functions use.
std::string IsoDate(Date d) {
  // Zero-padded year-month-day text sorts in date order, so SQLite can compare dat with >= and <=
  // as plain strings.
  const auto c = d.Civil();
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buffer;
}

// Turns any SQLite result other than OK, DONE or ROW into an exception carrying the step's name
// and SQLite's message; ROW and DONE count as success so one check serves prepare and step alike.
void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

// Owns one prepared statement: prepared once, finalized in the destructor, and not copyable so it
// is finalized only once.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& text) : db_(db) {
    // A length of -1 makes SQLite read the text up to its terminating zero.
    Check(sqlite3_prepare_v2(db, text.c_str(), -1, &stmt_, nullptr), db, "prepare");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() { return stmt_; }
  void Text(int i, const std::string& s) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time; callers bind temporaries from
    // Padded and IsoDate that are gone before Run steps.
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  void Int(int i, std::int64_t n) { sqlite3_bind_int64(stmt_, i, n); }
  void Null(int i) { sqlite3_bind_null(stmt_, i); }
  // Steps once and resets, so the same insert serves the next row; every column is bound again for
  // each row before the next Run.
  void Run() {
    Check(sqlite3_step(stmt_), db_, "step");
    sqlite3_reset(stmt_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Built once on first use and shared by every benchmark: both tables written as table files, the
// engine connection opened on them, and the same rows loaded into SQLite.
class Clinic {
 public:
  static Clinic& Get() {
    static Clinic clinic;
    return clinic;
  }

  // Declared before connection so it is built first and destroyed after it; the connection is
  // given this clock, pinned to 10:00 on kToday.
  vel::testing::FakeClock clock{DateTime::FromParts(kToday.Civil(), {10, 0, 0, 0})};
  vel::db::Connection connection{clock};
  // Set by FillSqlite; the destructor closes it before the members, dir_ among them, are
  // destroyed.
  sqlite3* db = nullptr;

 private:
  Clinic() {
    vel::testing::M2401Generator slots(kFirstDay);
    vel::testing::CreateM2401(dir_.str(), kSlots, slots);
    vel::testing::M1005Generator patients;
    vel::testing::CreateM1005(dir_.str(), kPatients, patients);
    connection.SetConnectionString(vel::db::ClinicConnectionString(dir_.str()));
    // The connection opens once here; each engine benchmark only opens and closes queries on it.
    connection.Open();
    FillSqlite();
  }
  ~Clinic() { sqlite3_close(db); }

  void FillSqlite() {
    Check(sqlite3_open(dir_.File("peer.sqlite").c_str(), &db), db, "open");
    // No journal and no syncing cut the disk work of loading two million rows; the timed selects
    // only read.
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE m2401(dat TEXT, tim TEXT, kw INTEGER, kl INTEGER, fiol TEXT, "
                 "polis TEXT, ist_zap TEXT, phone TEXT, fam_reg TEXT, filtr TEXT, dt_zap TEXT, "
                 "data_naz TEXT, tel INTEGER, ntal INTEGER);"
                 "CREATE TABLE m1005(kl INTEGER, fiol TEXT, im TEXT, ot TEXT, npol TEXT, "
                 "uch TEXT, lpu1 INTEGER, probc INTEGER, data_r TEXT);",
                 nullptr, nullptr, nullptr);
    // One transaction around both tables' inserts instead of one per row.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    {
      // The same generator and seed: the same rows, as the table file holds them (texts
      // padded to their widths).
      vel::testing::M2401Generator slots(kFirstDay);
      // One prepared insert for all million rows, finalized when the block ends, before COMMIT.
      Statement insert(db, "INSERT INTO m2401 VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
      for (std::size_t i = 0; i < kSlots; ++i) {
        const auto row = slots.Next();
        // Dates go in as ISO text such as 2026-12-08.
        insert.Text(1, IsoDate(*row.dat));
        insert.Text(2, Padded(row.tim, 5));
        insert.Int(3, row.kw);
        insert.Int(4, row.kl);
        insert.Text(5, Padded(row.fiol, 40));
        insert.Text(6, Padded(row.polis, 20));
        insert.Text(7, Padded(row.ist_zap, 10));
        insert.Text(8, Padded(row.phone, 15));
        insert.Text(9, Padded(row.fam_reg, 20));
        insert.Text(10, Padded(row.filtr, 10));
        // A row without dt_zap stores NULL in both timestamp columns; when dt_zap is set, data_naz
        // is dereferenced without its own check, so the generator is relied on to set both
        // together.
        if (row.dt_zap) {
          insert.Text(11, vel::TimestampText(*row.dt_zap));
          insert.Text(12, vel::TimestampText(*row.data_naz));
        } else {
          insert.Null(11);
          insert.Null(12);
        }
        insert.Int(13, row.tel);
        insert.Int(14, row.ntal);
        insert.Run();
      }
    }
    {
      vel::testing::M1005Generator patients;
      Statement insert(db, "INSERT INTO m1005 VALUES (?,?,?,?,?,?,?,?,?)");
      for (std::size_t i = 0; i < kPatients; ++i) {
        const auto row = patients.Next();
        insert.Int(1, row.kl);
        // Patient texts use m1005's own widths, e.g. 25 for fiol against 40 in m2401.
        insert.Text(2, Padded(row.fiol, 25));
        insert.Text(3, Padded(row.im, 20));
        insert.Text(4, Padded(row.ot, 20));
        insert.Text(5, Padded(row.npol, 20));
        insert.Text(6, Padded(row.uch, 5));
        insert.Int(7, row.lpu1);
        insert.Int(8, row.probc);
        if (row.data_r) {
          insert.Text(9, IsoDate(*row.data_r));
        } else {
          insert.Null(9);
        }
        insert.Run();
      }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }

  vel::testing::TempDir dir_;
};

// A slot that exists: the first slot of schedule 1001 on today + 3.
std::string SlotKey() {
  // kToday + 3 is 2026-12-11, so the key is "2026121108:00 1001": eight date digits, the
  // five-character time and kw right-aligned in five places.
  const auto c = Date{kToday.days + 3}.Civil();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d08:00 1001", c.year, c.month, c.day);
  return buffer;
}

// Runs a select through the query object and reads every value of every row as text.
void RunEngine(benchmark::State& state, const std::string& statement, std::size_t scanned) {
  Clinic& clinic = Clinic::Get();
  // One query object for every iteration; SetText and Open run the statement again each time.
  vel::db::Query sql(clinic.connection);
  std::int64_t rows = 0;
  for (auto _ : state) {
    sql.SetText(statement);
    sql.Open();
    // rows keeps only the last iteration's count, reported as a counter after the loop.
    rows = sql.RecordCount();
    const int columns = sql.FieldCount();
    for (sql.First(); !sql.Eof(); sql.Next()) {
      // Both sides fetch every value of every row as text, and DoNotOptimize keeps the read from
      // being dropped.
      for (int i = 0; i < columns; ++i) benchmark::DoNotOptimize(sql.FieldText(i));
    }
    sql.Close();
  }
  state.counters["rows"] = static_cast<double>(rows);
  // 1,000,000 rows scanned in 100 ms gives 10 million items a second, however few rows matched.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scanned));
}

void RunPeer(benchmark::State& state, const std::string& statement, std::size_t scanned) {
  Clinic& clinic = Clinic::Get();
  // Prepared once outside the timed loop; only stepping and reading are measured.
  Statement select(clinic.db, statement);
  std::int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    // The column count comes from the prepared statement, before any step.
    const int columns = sqlite3_column_count(select.get());
    while (sqlite3_step(select.get()) == SQLITE_ROW) {
      for (int i = 0; i < columns; ++i) {
        benchmark::DoNotOptimize(sqlite3_column_text(select.get(), i));
      }
      ++rows;
    }
    // Reset rewinds the statement so the next iteration runs it from the start.
    sqlite3_reset(select.get());
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scanned));
}

// The SQLite queries spell the fixed day as quoted ISO literals, '2026-12-08' and '2026-12-23',
// where the engine queries use DATE() and DATE()+15.
const std::string kToday15 = "'" + IsoDate(Date{kToday.days + 15}) + "'";
const std::string kTodayIso = "'" + IsoDate(kToday) + "'";

// The free-slot select: a non-blank time, a date from today to today + 15, no patient, a blank
// fiol and a 2 somewhere in ist_zap.
void BM_FreeSlots_Engine(benchmark::State& state) {
  RunEngine(state,
            "select dat,tim,kw FROM m2401 where trim(tim)<>'' and (dat>=DATE()) and "
            "(dat<=DATE()+15) and (kl<1) and (allt(fiol)='') and (ist_zap like '%2%')",
            kSlots);
}
// The same conditions in SQLite, with rtrim and trim removing the padding stored with each text.
void BM_FreeSlots_SQLite(benchmark::State& state) {
  RunPeer(state,
          "select dat,tim,kw FROM m2401 where rtrim(tim)<>'' and (dat>=" + kTodayIso +
              ") and (dat<=" + kToday15 +
              ") and (kl<1) and (trim(fiol)='') and (ist_zap like '%2%')",
          kSlots);
}

// Busy slots in the same window, those with a patient or a non-blank polis, sorted, so the sort of
// the matches is timed too.
void BM_BusySlots_Engine(benchmark::State& state) {
  RunEngine(state,
            "select dat,tim,kw,kl,polis FROM m2401 where (trim(tim)<>'') and (dat>=DATE()) and "
            "(dat<=DATE()+15) and ((kl>0) or (trim(polis)<>'')) ORDER by kw,dat,tim",
            kSlots);
}
void BM_BusySlots_SQLite(benchmark::State& state) {
  RunPeer(state,
          "select dat,tim,kw,kl,polis FROM m2401 where (rtrim(tim)<>'') and (dat>=" + kTodayIso +
              ") and (dat<=" + kToday15 +
              ") and ((kl>0) or (rtrim(polis)<>'')) ORDER by kw,dat,tim",
          kSlots);
}

void BM_SlotKey_Engine(benchmark::State& state) {
  RunEngine(state,
            "select kw,kl,fiol,dat,tim,filtr from m2401 WHERE DTOC(dat,1)+tim+str(kw,5)='" +
                SlotKey() + "'",
            kSlots);
}
// replace turns '2026-12-11' into '20261211' and printf('%5d', kw) pads kw to five places, so the
// built text has SlotKey()'s layout.
void BM_SlotKey_SQLite(benchmark::State& state) {
  RunPeer(state,
          "select kw,kl,fiol,dat,tim,filtr from m2401 WHERE "
          "replace(dat,'-','')||tim||printf('%5d',kw)='" +
              SlotKey() + "'",
          kSlots);
}

void BM_PatientLoad_Engine(benchmark::State& state) {
  RunEngine(state, "select kl,fiol,im,ot,npol,uch,lpu1,probc,data_r from m1005 where npol<>''",
            kPatients);
}
// rtrim is needed because SQLite's npol holds the 20-character padding, so a blank policy is all
// spaces rather than ''.
void BM_PatientLoad_SQLite(benchmark::State& state) {
  RunPeer(state, "select kl,fiol,im,ot,npol,uch,lpu1,probc,data_r from m1005 where rtrim(npol)<>''",
          kPatients);
}

// A minimum of two seconds per benchmark lets even slow scans repeat enough times to average out.
BENCHMARK(BM_FreeSlots_Engine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FreeSlots_SQLite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BusySlots_Engine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BusySlots_SQLite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SlotKey_Engine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SlotKey_SQLite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PatientLoad_Engine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PatientLoad_SQLite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
