// make_sample_clinic: a small, realistic clinic folder for demonstrations and manual tests.
//
//   make_sample_clinic DIR [--patients N] [--describe]
//
// Writes into DIR (created when missing; its table files must not exist yet): a few hundred
// patients with Russian names (m1005), a schedule from yesterday to 20 days ahead for six
// doctors with some slots booked and mixed ist_zap codes (m2401), the seven reference tables,
// ci004, and a placeholder of the desk program zavodev.exe. All text is Windows-1251.
// With --describe it prints, as shell assignments, two patients and two free slots that a
// scripted session can use.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/cp1251.h"
#include "core/text.h"
#include "database/connection.h"
#include "database/query.h"
#include "platform/system.h"
#include "support/clinic_tables.h"

namespace {

constexpr int kDoctors = 6;
constexpr int kSlotsPerDay = 16;
constexpr int kDays = 22;  // yesterday through 20 days ahead

std::string ShellValue(const std::string& cp1251_text) {
  std::string quoted = "'";
  for (char c : vel::cp1251::ToUtf8(cp1251_text)) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

void Describe(const std::string& folder, vel::Clock& clock) {
  vel::db::Connection ado(clock);
  ado.SetConnectionString(vel::db::ClinicConnectionString(folder));
  ado.Open();
  vel::db::Query sql(ado);
  sql.SetText("select kl,fiol,npol from m1005 where npol<>'' order by kl");
  sql.Open();
  for (int n = 1; n <= 2 && !sql.Eof(); ++n, sql.Next()) {
    const std::string prefix = "PATIENT" + std::to_string(n) + "_";
    std::cout << prefix << "KL=" << sql.FieldTextByName("kl") << "\n";
    std::cout << prefix << "FIOL="
              << ShellValue(vel::cp1251::Lower(std::string(vel::Trim(sql.FieldTextByName("fiol")))))
              << "\n";
    std::cout << prefix
              << "NPOL=" << ShellValue(std::string(vel::Trim(sql.FieldTextByName("npol")))) << "\n";
  }
  // Free slots offered online, each of another doctor so that both bookings are allowed.
  sql.SetText(
      "select dtoc(dat,1) as day,tim,kw FROM m2401 where trim(tim)<>'' and dat>=DATE()+1 and "
      "dat<=DATE()+15 and kl<1 and allt(fiol)='' and ist_zap like '%2%' order by kw,dat,tim");
  sql.Open();
  int found = 0;
  std::string last_kw;
  for (; !sql.Eof() && found < 2; sql.Next()) {
    const std::string kw = sql.FieldTextByName("kw");
    if (kw == last_kw) continue;
    last_kw = kw;
    const std::string prefix = "SLOT" + std::to_string(++found) + "_";
    std::cout << prefix << "KW=" << kw << "\n"
              << prefix << "DAY=" << sql.FieldTextByName("day") << "\n"
              << prefix << "TIME=" << sql.FieldTextByName("tim") << "\n";
  }
  ado.Close();
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  std::size_t patients = 300;
  bool describe = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--patients" && i + 1 < argc) {
      patients = static_cast<std::size_t>(std::stoul(argv[++i]));
    } else if (arg == "--describe") {
      describe = true;
    } else if (folder.empty() && !arg.empty() && arg[0] != '-') {
      folder = arg;
    } else {
      std::cerr << "usage: make_sample_clinic DIR [--patients N] [--describe]\n";
      return 2;
    }
  }
  if (folder.empty()) {
    std::cerr << "usage: make_sample_clinic DIR [--patients N] [--describe]\n";
    return 2;
  }
  try {
    std::filesystem::create_directories(folder);
    const auto clock = vel::platform::MakeSystemClock();
    const vel::Date today = clock->Now().DatePart();
    vel::testing::CreateReferenceTables(folder, today);
    vel::testing::M1005Generator patient_generator;
    vel::testing::CreateM1005(folder, patients, patient_generator);
    vel::testing::M2401Generator slot_generator(vel::Date{today.days - 1}, kDoctors, kSlotsPerDay);
    vel::testing::CreateM2401(folder, static_cast<std::size_t>(kDoctors) * kSlotsPerDay * kDays,
                              slot_generator);
    std::ofstream(std::filesystem::path(folder) / "zavodev.exe", std::ios::binary)
        << "MZ placeholder of the reception desk program\n";
    if (describe) Describe(folder, *clock);
  } catch (const std::exception& e) {
    std::cerr << "make_sample_clinic: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
