// Bookings and cancellations on a schedule of 1,000,000 slots, beside the slot-key select that
// every booking runs: a booking needs four statements (the patient's upcoming bookings, the slot,
// the UPDATE, the read-back) and should cost at most 4.5 slot-key selects; a cancellation is one
// UPDATE. The status key is the real one, as the service keeps it, with its logs growing to
// their full size as the benchmark runs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "booking/book_slot.h"
#include "booking/cancel_booking.h"
#include "booking/slot_key.h"
#include "database/clinic_database.h"
#include "database/run_sql.h"
#include "patients/patient_directory.h"
#include "platform/status_key.h"
#include "platform/system.h"
#include "support/clinic_tables.h"
#include "support/temp_dir.h"

namespace {

using namespace vel;

constexpr std::size_t kSlots = 1'000'000;
// A patient id that the generated schedule never holds, so the patient has no bookings.
constexpr std::int32_t kPatient = 200'000;

// One clinic for the whole run: the schedule, the status key, the database objects and one free
// slot in the future to book and cancel again and again.
class Clinic {
 public:
  static Clinic& Get() {
    static Clinic clinic;
    return clinic;
  }

  ClinicDatabase& db() { return db_; }
  StatusLog& status() { return status_; }
  const PatientDirectory& directory() const { return directory_; }
  const std::string& key() const { return key_; }

  SlotRequest Request() const {
    return {.code = kw_, .day = day_, .time = time_, .patient = std::to_string(kPatient)};
  }

  // Puts the slot back into the state the benchmarks need, outside the timed part.
  void SetSlot(bool booked) {
    sql_.SetText(booked ? "UPDATE m2401 SET kl=" + std::to_string(kPatient) +
                              ", fiol='Bench B.B.'" + SlotKeyWhere(key_)
                        : "UPDATE m2401 SET kl=0, fiol=''" + SlotKeyWhere(key_));
    sql_.ExecSql();
    ado_.Close();
  }

 private:
  Clinic()
      : clock_(platform::MakeSystemClock()),
        status_key_(platform::OpenStatusKey(dir_.File("status.db"))),
        status_(*status_key_, *clock_),
        ado_(*clock_),
        sql_(ado_),
        db_{ado_, sql_, status_, *clock_} {
    const Date today = clock_->Now().DatePart();
    testing::M2401Generator generator(Date{today.days - 700});
    testing::CreateM2401(dir_.str(), kSlots, generator);
    status_key_->WriteString("record_cnt", "0");
    ado_.SetConnectionString(db::ClinicConnectionString(dir_.str()));

    // The last free slot in the future (the scan reaches it at the end of the table).
    sql_.SetText("select dat,tim,kw from m2401 WHERE kl=0 AND allt(fiol)='' AND dat>DATE()");
    sql_.Open();
    for (std::int64_t i = 1; i < sql_.RecordCount(); ++i) sql_.Next();
    const std::string dat = sql_.FieldTextByName("dat");
    day_ = dat.substr(6, 4) + dat.substr(3, 2) + dat.substr(0, 2);
    time_ = sql_.FieldTextByName("tim");
    kw_ = sql_.FieldTextByName("kw");
    key_ = SlotKey(kw_, day_, time_);
    ado_.Close();

    pac_rec patient;
    patient.kl = kPatient;
    patient.fiol = "bench";
    patient.im = "B";
    patient.ot = "B";
    directory_.Append(patient);
    directory_.Publish();
  }

  testing::TempDir dir_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<platform::StatusKey> status_key_;
  StatusLog status_;
  db::Connection ado_;
  db::Query sql_;
  ClinicDatabase db_;
  PatientDirectory directory_;
  std::string day_, time_, kw_, key_;
};

void BM_SlotKeySelect(benchmark::State& state) {
  Clinic& clinic = Clinic::Get();
  const std::string select =
      "select kw,kl,fiol,dat,tim,filtr from m2401" + SlotKeyWhere(clinic.key());
  for (auto _ : state) {
    clinic.db().ado.Open();
    db::RunSql(clinic.db().sql, clinic.db().log, clinic.db().clock, select);
    if (clinic.db().sql.RecordCount() != 1) state.SkipWithError("the slot was not found");
    clinic.db().ado.Close();
  }
}

void BM_BookSlot(benchmark::State& state) {
  Clinic& clinic = Clinic::Get();
  for (auto _ : state) {
    const std::string answer =
        BookSlot(clinic.db(), clinic.status(), clinic.directory(), clinic.Request()).answer;
    state.PauseTiming();
    if (answer != "ok") state.SkipWithError(("BookSlot answered " + answer).c_str());
    clinic.SetSlot(false);
    state.ResumeTiming();
  }
}

void BM_CancelBooking(benchmark::State& state) {
  Clinic& clinic = Clinic::Get();
  for (auto _ : state) {
    state.PauseTiming();
    clinic.SetSlot(true);
    const SlotRequest request = clinic.Request();
    state.ResumeTiming();
    const std::string answer = CancelBooking(clinic.db(), clinic.directory(), request).answer;
    if (answer != "ok") state.SkipWithError(("CancelBooking answered " + answer).c_str());
  }
}

BENCHMARK(BM_SlotKeySelect)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(3);
BENCHMARK(BM_BookSlot)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(3);
BENCHMARK(BM_CancelBooking)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
