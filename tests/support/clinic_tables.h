// The clinic's tables as fixtures: their schemas (Visual FoxPro, Windows-1251 text), row
// structs for the two main tables, builders that write them into a folder, and deterministic
// generators of synthetic rows for benchmarks and the sample clinic.
//
//   m2401  appointment schedule: one row per slot
//   m1005  patients
//   ci003 c2402 c2403 c2404 c2406 c2409 ci007 ci004  reference tables
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "database/dbf/table.h"
#include "database/value.h"

namespace vel::testing {

// One slot of the schedule. Empty optionals are the empty date / date-time.
struct M2401Row {
  std::optional<Date> dat;
  std::string tim;  // "08:30"
  std::int32_t kw = 0;
  std::int32_t kl = 0;
  std::string fiol;
  std::string polis;
  std::string ist_zap;
  std::string phone;
  std::string fam_reg;
  std::string filtr;
  std::optional<DateTime> dt_zap;
  std::optional<DateTime> data_naz;
  std::int32_t tel = 0;
  std::int32_t ntal = 0;
  bool deleted = false;
};

// One patient.
struct M1005Row {
  std::int32_t kl = 0;
  std::string fiol;
  std::string im;
  std::string ot;
  std::string npol;
  std::string uch;
  std::int32_t lpu1 = 0;
  std::int32_t probc = 0;
  std::optional<Date> data_r;
  bool deleted = false;
};

// dat D, tim C(5), kw I, kl I, fiol C(40), polis C(20), ist_zap C(10), phone C(15),
// fam_reg C(20), filtr C(10), dt_zap T, data_naz T, tel I, ntal I.
const std::vector<db::FieldSpec>& M2401Fields();
// kl I, fiol C(25), im C(20), ot C(20), npol C(20), uch C(5), lpu1 I, probc I, data_r D.
const std::vector<db::FieldSpec>& M1005Fields();

std::vector<db::Value> ToValues(const M2401Row& row);
std::vector<db::Value> ToValues(const M1005Row& row);

// Creates folder/m2401.dbf (or m1005.dbf) holding exactly these rows; the file must not exist.
void CreateM2401(const std::string& folder, const std::vector<M2401Row>& rows);
void CreateM1005(const std::string& folder, const std::vector<M1005Row>& rows);

// Synthetic schedule: from `first_day` on, each schedule code kw (1001, 1002, ...) has
// `slots_per_day` slots every 15 minutes from 08:00; about a third of them booked, most
// offered to the internet (ist_zap holds 2). The same seed gives the same rows.
class M2401Generator {
 public:
  explicit M2401Generator(Date first_day, int schedules = 40, int slots_per_day = 16,
                          std::uint32_t seed = 2401);
  M2401Row Next();

 private:
  Date first_day_;
  int schedules_;
  int slots_per_day_;
  std::uint64_t index_ = 0;
  std::mt19937 random_;
};

// Synthetic patients with ids 1, 2, 3, ...: surnames, initials, 16-digit policy numbers.
class M1005Generator {
 public:
  explicit M1005Generator(std::uint32_t seed = 1005);
  M1005Row Next();

 private:
  std::int32_t next_kl_ = 1;
  std::mt19937 random_;
};

std::vector<M2401Row> GenerateM2401(std::size_t count, Date first_day);
std::vector<M1005Row> GenerateM1005(std::size_t count);

// Writes `count` generated rows straight into a new table, without holding them: for the
// million-row benchmark fixtures.
void CreateM2401(const std::string& folder, std::size_t count, M2401Generator& generator);
void CreateM1005(const std::string& folder, std::size_t count, M1005Generator& generator);

// A reference table: name, schema and rows (one value per field).
struct ReferenceTable {
  std::string name;
  std::vector<db::FieldSpec> fields;
  std::vector<std::vector<db::Value>> rows;
};

// Plausible contents of the eight reference tables ci003 (NB N(4), name C(60), ...), c2402
// and c2404 (period N(6) / C(6), ...), c2403, c2406 (kw I, dat D, ...; dates around `today`),
// c2409, ci007 and ci004. Rows are not in the order the statements sort them.
std::vector<ReferenceTable> SampleReferenceTables(Date today);
void CreateReferenceTable(const std::string& folder, const ReferenceTable& table);
void CreateReferenceTables(const std::string& folder, Date today);

// A whole clinic folder: the reference tables, `patients` generated patients and `slots`
// generated schedule rows starting `today` - 7.
void CreateSampleClinic(const std::string& folder, Date today, std::size_t patients = 200,
                        std::size_t slots = 2000);

}  // namespace vel::testing
