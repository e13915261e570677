// A small clinic for the booking tests: a schedule whose rows each show one case, a patient
// directory, the status key and the service's connection and query object.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "booking/slot_request.h"
#include "core/cp1251_literal.h"
#include "core/regional.h"
#include "database/clinic_database.h"
#include "database/dbf/table.h"
#include "database/value_text.h"
#include "patients/patient_directory.h"
#include "status/status_log.h"
#include "support/clinic_tables.h"
#include "support/fake_clock.h"
#include "support/memory_status_key.h"
#include "support/temp_dir.h"

namespace vel::testing {

// "Now" of every test: 08.12.2026 21:05:07.042.
inline const Date kToday = Date::FromCivil({2026, 12, 8});
inline Date Day(int offset) { return Date{kToday.days + offset}; }
inline std::string DayText(int offset) { return ShortDateText(Day(offset)); }
inline std::string DayDigits(int offset) {
  const CivilDate c = Day(offset).Civil();
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", c.year, c.month, c.day);
  return buffer;
}

// The rows of the standard schedule, by position.
enum Slot : std::size_t {
  kFree,          // day 3, 08:30, code 1203: free
  kHeldByName,    // day 3, 09:00, code 1203: kl 0 but the name X
  kUpcoming55,    // day 2, 10:00, code 1500: patient 55
  kEarlier56,     // today 08:00, code 1200: patient 56, already past
  kNoTime57,      // day 1, no time, code 1100: patient 57
  kLaterToday58,  // today 21:06, code 1300: patient 58, a minute ahead
  kThisMinute59,  // today 21:05, code 1300: patient 59, the current minute
  kCode7,         // day 4, 08:15, code 7: free
  kOtherBlock,    // day 3, 08:30, code 2203: free
  kByPolicy,      // day 5, 12:30, code 1000: booked by policy 1234567890
  kHeldBy77,      // day 6, 11:00, code 3203: patient 77
  kHeldBy999,     // day 6, 11:15, code 3203: patient 999, who is not in the directory
  kPast,          // day -3, 08:30, code 1203: free, in the past
  kSlotCount
};

inline M2401Row ScheduleRow(int day, std::string tim, std::int32_t kw, std::int32_t kl = 0,
                            std::string fiol = "") {
  M2401Row row;
  row.dat = Day(day);
  row.tim = std::move(tim);
  row.kw = kw;
  row.kl = kl;
  row.fiol = std::move(fiol);
  row.ist_zap = "12";
  row.filtr = "f";
  if (kl > 0) {
    row.phone = "OVRA";
    row.fam_reg = "OVRA-" + std::to_string(kl);
    row.dt_zap = DateTime::FromParts({2026, 12, 1}, {9, 0, 0, 0});
    row.data_naz = row.dt_zap;
    row.tel = 2;
    row.ntal = 5;
  }
  return row;
}

inline std::vector<M2401Row> StandardSchedule() {
  std::vector<M2401Row> rows(kSlotCount);
  rows[kFree] = ScheduleRow(3, "08:30", 1203);
  rows[kHeldByName] = ScheduleRow(3, "09:00", 1203, 0, "X");
  rows[kUpcoming55] = ScheduleRow(2, "10:00", 1500, 55, "Smith S.S.");
  rows[kEarlier56] = ScheduleRow(0, "08:00", 1200, 56, "Jones J.J.");
  rows[kNoTime57] = ScheduleRow(1, "     ", 1100, 57, "Brown B.B.");
  rows[kLaterToday58] = ScheduleRow(0, "21:06", 1300, 58, "Green G.G.");
  rows[kThisMinute59] = ScheduleRow(0, "21:05", 1300, 59, "White W.W.");
  rows[kCode7] = ScheduleRow(4, "08:15", 7);
  rows[kOtherBlock] = ScheduleRow(3, "08:30", 2203);
  rows[kByPolicy] = ScheduleRow(5, "12:30", 1000, 0, "*" + "Петров"_cp1251s);
  rows[kByPolicy].polis = "1234567890";
  rows[kByPolicy].phone = "OVRA";
  rows[kByPolicy].fam_reg = "OVRA";
  rows[kByPolicy].tel = 2;
  rows[kByPolicy].ntal = 3;
  rows[kByPolicy].dt_zap = DateTime::FromParts({2026, 12, 1}, {9, 0, 0, 0});
  rows[kByPolicy].data_naz = rows[kByPolicy].dt_zap;
  rows[kHeldBy77] = ScheduleRow(6, "11:00", 3203, 77, "Abcd E.F.");
  rows[kHeldBy999] = ScheduleRow(6, "11:15", 3203, 999, "Nobody N.N.");
  rows[kPast] = ScheduleRow(-3, "08:30", 1203);
  return rows;
}

inline pac_rec DirectoryPatient(std::int32_t kl, std::string fiol, std::string im, std::string ot) {
  pac_rec p;
  p.kl = kl;
  p.fiol = std::move(fiol);
  p.im = std::move(im);
  p.ot = std::move(ot);
  p.npol = "p" + std::to_string(kl);
  return p;
}

inline std::vector<pac_rec> StandardPatients() {
  return {DirectoryPatient(77, "abcd", "E", "F"),
          DirectoryPatient(123, "иванов"_cp1251s, "И"_cp1251s, "П"_cp1251s),
          DirectoryPatient(90, "", "A", "B"),
          DirectoryPatient(55, "smith", "S", "S"),
          DirectoryPatient(56, "jones", "J", "J"),
          DirectoryPatient(57, "brown", "B", "B"),
          DirectoryPatient(58, "green", "G", "G"),
          DirectoryPatient(59, "white", "W", "W"),
          DirectoryPatient(77, "later", "L", "L")};
}

// A text as a C column of `width` holds it: padded with blanks.
inline std::string Padded(std::string text, std::size_t width) {
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

class BookingFixture : public ::testing::Test {
 protected:
  BookingFixture() {
    ado.SetConnectionString(db::ClinicConnectionString(dir.str()));
    CreateM2401(dir.str(), StandardSchedule());
    LoadDirectory(StandardPatients());
    key.WriteString("record_cnt", "41");
  }

  void LoadDirectory(const std::vector<pac_rec>& patients) {
    directory.Clear();
    for (const auto& p : patients) directory.Append(p);
    directory.Publish();
  }

  void ReplaceSchedule(const std::vector<M2401Row>& rows) {
    std::filesystem::remove(dir.path() / "m2401.dbf");
    CreateM2401(dir.str(), rows);
  }

  // The lines of "log_<category>" without their time text.
  std::vector<std::string> Log(const std::string& category) const {
    const std::string text = key.Get("log_" + category);
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
      std::size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      lines.push_back(line.substr(std::min(line.size(), line.find(' ') + 1)));
      pos = end + 2;
    }
    return lines;
  }

  // Every record of m2401 exactly as stored, deletion flag included.
  std::vector<std::string> Records() const {
    auto table = db::OpenTable(dir.str(), "m2401", false);
    std::vector<std::byte> bytes;
    table->ReadRecords(0, table->record_count(), bytes);
    std::vector<std::string> records;
    const std::size_t length = table->record_length();
    for (std::size_t i = 0; i < table->record_count(); ++i) {
      records.emplace_back(reinterpret_cast<const char*>(bytes.data()) + i * length, length);
    }
    return records;
  }

  // One column of one record as the query object hands it out (texts with their padding).
  std::string Column(std::size_t record, const std::string& name) const {
    auto table = db::OpenTable(dir.str(), "m2401", false);
    std::vector<std::byte> bytes;
    table->ReadRecords(static_cast<std::uint32_t>(record), 1, bytes);
    return db::ValueText(table->Decode(bytes, *table->FindField(name)));
  }

  // The positions of the records that differ between two readings.
  static std::vector<std::size_t> Changed(const std::vector<std::string>& before,
                                          const std::vector<std::string>& after) {
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
      if (i >= before.size() || i >= after.size() || before[i] != after[i]) changed.push_back(i);
    }
    return changed;
  }

  TempDir dir;
  FakeClock clock;
  MemoryStatusKey key;
  StatusLog status{key, clock};
  db::Connection ado{clock};
  db::Query sql{ado};
  ClinicDatabase db{ado, sql, status, clock};
  PatientDirectory directory;
};

}  // namespace vel::testing
