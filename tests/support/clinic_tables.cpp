/*
 * Builds Visual FoxPro .dbf tables in a folder for tests: a slot table m2401, a patient table
 * m1005 and a set of small reference tables. Each table has a fixed static schema, and ToValues
 * turns a row struct into values in that same field order, which TableWriter needs. Rows come
 * either from a caller's vector, which may mark some rows deleted, or from seeded mt19937
 * generators. A generator's output depends on its seed and on how many rows it has already
 * produced. Reference rows use dates counted from a given day, and CreateSampleClinic ties all
 * three kinds of table together.
 */
#include "support/clinic_tables.h"

#include <array>
#include <string_view>

#include "core/cp1251_literal.h"
#include "database/dbf/table_writer.h"
#include "platform/files.h"

namespace vel::testing {

namespace {

using db::FieldSpec;
using db::FieldType;
using db::Value;

// Folder "/tmp/c" and name "m2401" give "/tmp/c" + separator + "m2401.dbf".
std::string Path(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name + ".dbf";
}

Value Text(std::string_view text) { return Value::Character(std::string(text)); }

// An absent optional becomes a Null value, not a zero date.
Value OptionalDate(const std::optional<Date>& d) { return d ? Value::FromDate(*d) : Value::Null(); }

Value OptionalDateTime(const std::optional<DateTime>& t) {
  return t ? Value::FromDateTime(*t) : Value::Null();
}

// The name pools are chosen from by taking random() modulo the pool size.
constexpr std::array<std::string_view, 16> kSurnames = {
    "Иванов"_cp1251,   "Петрова"_cp1251,   "Сидоров"_cp1251,  "Кузнецова"_cp1251,
    "Смирнов"_cp1251,  "Попова"_cp1251,    "Васильев"_cp1251, "Соколова"_cp1251,
    "Михайлов"_cp1251, "Новикова"_cp1251,  "Фёдоров"_cp1251,  "Морозова"_cp1251,
    "Волков"_cp1251,   "Алексеева"_cp1251, "Лебедев"_cp1251,  "Ёлкина"_cp1251,
};
constexpr std::array<std::string_view, 8> kFirstNames = {
    "Иван"_cp1251, "Мария"_cp1251, "Пётр"_cp1251, "Анна"_cp1251,
    "Олег"_cp1251, "Елена"_cp1251, "Юрий"_cp1251, "Ольга"_cp1251,
};
constexpr std::array<std::string_view, 6> kPatronymics = {
    "Иванович"_cp1251, "Петровна"_cp1251, "Сергеевич"_cp1251,
    "Олеговна"_cp1251, "Юрьевич"_cp1251,  "Андреевна"_cp1251,
};

// Meant for 0 to 99: 8 gives "08" and 45 gives "45".
std::string TwoDigits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

// Each digit uses one draw, so this advances the generator by count draws.
std::string Digits(std::mt19937& random, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>('0' + random() % 10);
  return s;
}

void Write(const std::string& path, const std::vector<FieldSpec>& fields,
           const std::vector<std::vector<Value>>& rows) {
  db::TableWriter writer(path, db::TableFormat::kVisualFoxPro, fields);
  for (const auto& row : rows) writer.Append(row);
  writer.Finish();
}

}  // namespace

const std::vector<db::FieldSpec>& M2401Fields() {
  // The static schema is built once; its order must match ToValues(const M2401Row&).
  static const std::vector<FieldSpec> fields = {
      {"dat", FieldType::kDate},
      {"tim", FieldType::kCharacter, 5},
      {"kw", FieldType::kInteger},
      {"kl", FieldType::kInteger},
      {"fiol", FieldType::kCharacter, 40},
      {"polis", FieldType::kCharacter, 20},
      {"ist_zap", FieldType::kCharacter, 10},
      {"phone", FieldType::kCharacter, 15},
      {"fam_reg", FieldType::kCharacter, 20},
      {"filtr", FieldType::kCharacter, 10},
      {"dt_zap", FieldType::kDateTime},
      {"data_naz", FieldType::kDateTime},
      {"tel", FieldType::kInteger},
      {"ntal", FieldType::kInteger},
  };
  return fields;
}

const std::vector<db::FieldSpec>& M1005Fields() {
  static const std::vector<FieldSpec> fields = {
      {"kl", FieldType::kInteger},         {"fiol", FieldType::kCharacter, 25},
      {"im", FieldType::kCharacter, 20},   {"ot", FieldType::kCharacter, 20},
      {"npol", FieldType::kCharacter, 20}, {"uch", FieldType::kCharacter, 5},
      {"lpu1", FieldType::kInteger},       {"probc", FieldType::kInteger},
      {"data_r", FieldType::kDate},
  };
  return fields;
}

// The order matches M2401Fields, one value per field.
std::vector<db::Value> ToValues(const M2401Row& r) {
  return {OptionalDate(r.dat),
          Text(r.tim),
          Value::Integer(r.kw),
          Value::Integer(r.kl),
          Text(r.fiol),
          Text(r.polis),
          Text(r.ist_zap),
          Text(r.phone),
          Text(r.fam_reg),
          Text(r.filtr),
          OptionalDateTime(r.dt_zap),
          OptionalDateTime(r.data_naz),
          Value::Integer(r.tel),
          Value::Integer(r.ntal)};
}

std::vector<db::Value> ToValues(const M1005Row& r) {
  return {Value::Integer(r.kl),
          Text(r.fiol),
          Text(r.im),
          Text(r.ot),
          Text(r.npol),
          Text(r.uch),
          Value::Integer(r.lpu1),
          Value::Integer(r.probc),
          OptionalDate(r.data_r)};
}

void CreateM2401(const std::string& folder, const std::vector<M2401Row>& rows) {
  db::TableWriter writer(Path(folder, "m2401"), db::TableFormat::kVisualFoxPro, M2401Fields());
  for (const auto& row : rows) {
    // Deleted rows are still written, with the deleted mark set.
    if (row.deleted) {
      writer.AppendDeleted(ToValues(row));
    } else {
      writer.Append(ToValues(row));
    }
  }
  writer.Finish();
}

void CreateM1005(const std::string& folder, const std::vector<M1005Row>& rows) {
  db::TableWriter writer(Path(folder, "m1005"), db::TableFormat::kVisualFoxPro, M1005Fields());
  for (const auto& row : rows) {
    if (row.deleted) {
      writer.AppendDeleted(ToValues(row));
    } else {
      writer.Append(ToValues(row));
    }
  }
  writer.Finish();
}

M2401Generator::M2401Generator(Date first_day, int schedules, int slots_per_day, std::uint32_t seed)
    : first_day_(first_day), schedules_(schedules), slots_per_day_(slots_per_day), random_(seed) {}

M2401Row M2401Generator::Next() {
  // Slot index changes fastest, then schedule, then day. With 3 schedules and 4 slots, per_day is
  // 12, so index 17 gives day 1, schedule 5 / 4 = 1 and slot 17 % 4 = 1.
  const std::uint64_t per_day = static_cast<std::uint64_t>(schedules_) * slots_per_day_;
  const std::uint64_t day = index_ / per_day;
  const int schedule = static_cast<int>(index_ % per_day / slots_per_day_);
  const int slot = static_cast<int>(index_ % slots_per_day_);
  ++index_;

  M2401Row row;
  row.dat = Date{first_day_.days + static_cast<std::int64_t>(day)};
  // Slots are 15 minutes apart from 08:00, so slot 5 is 480 + 75 = 555 minutes, or "09:15".
  const int minutes = 8 * 60 + slot * 15;
  row.tim = TwoDigits(minutes / 60) + ":" + TwoDigits(minutes % 60);
  // Schedules are numbered from 1001, which matches the kw values in the sample reference tables.
  row.kw = 1001 + schedule;
  const std::uint32_t kind = random_() % 12;
  // Kinds 0–6 give "12", 7–8 give "2", 9–10 give "1", and 11 gives empty; even kinds also get
  // filtr "A".
  row.ist_zap = kind < 7 ? "12" : kind < 9 ? "2" : kind < 11 ? "1" : "";
  row.filtr = kind % 2 == 0 ? "A" : "";
  // About one row in three is booked; other rows keep M2401Row's default booking fields. Booked
  // rows use more draws, so each row depends on all the rows before it.
  if (random_() % 3 == 0) {  // booked
    row.kl = static_cast<std::int32_t>(1 + random_() % 100000);
    row.fiol = std::string(kSurnames[random_() % kSurnames.size()]) + " " +
               std::string(kFirstNames[random_() % kFirstNames.size()]).substr(0, 1) + ".";
    // About one booked phone in four is "OVRA", and only those rows get fam_reg "OVRA-<kl>".
    row.phone = random_() % 4 == 0 ? "OVRA" : Digits(random_, 11);
    row.fam_reg = row.phone == "OVRA" ? "OVRA-" + std::to_string(row.kl) : "";
    // The booking falls 1 to 20 days before the slot day, at a random second of that day; data_naz
    // copies it.
    const DateTime booked =
        DateTime::FromDate(Date{row.dat->days - 1 - static_cast<std::int64_t>(random_() % 20)});
    row.dt_zap = DateTime{booked.ms + static_cast<std::int64_t>(random_() % 86400) * 1000};
    row.data_naz = row.dt_zap;
    row.tel = 2;
    row.ntal = static_cast<std::int32_t>(random_() % 50);
  }
  return row;
}

M1005Generator::M1005Generator(std::uint32_t seed) : random_(seed) {}

M1005Row M1005Generator::Next() {
  M1005Row row;
  // kl rises by one per row, so patient numbers are sequential and unique for each generator.
  row.kl = next_kl_++;
  row.fiol = std::string(kSurnames[random_() % kSurnames.size()]);
  row.im = std::string(kFirstNames[random_() % kFirstNames.size()]);
  row.ot = std::string(kPatronymics[random_() % kPatronymics.size()]);
  // About one patient in twenty has an empty policy number; the rest have 16 digits.
  row.npol = random_() % 20 == 0 ? "" : Digits(random_, 16);
  row.uch = TwoDigits(static_cast<int>(1 + random_() % 30));
  row.lpu1 = static_cast<std::int32_t>(70000 + random_() % 1000);
  row.probc = static_cast<std::int32_t>(random_() % 3);
  // Years run 1930–2019 and days stop at 28, so every month gives a valid date.
  row.data_r =
      Date::FromCivil({static_cast<int>(1930 + random_() % 90),
                       static_cast<int>(1 + random_() % 12), static_cast<int>(1 + random_() % 28)});
  return row;
}

std::vector<M2401Row> GenerateM2401(std::size_t count, Date first_day) {
  // A fresh generator with its default seed, so the same count and day always give the same rows.
  M2401Generator generator(first_day);
  std::vector<M2401Row> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) rows.push_back(generator.Next());
  return rows;
}

std::vector<M1005Row> GenerateM1005(std::size_t count) {
  M1005Generator generator;
  std::vector<M1005Row> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) rows.push_back(generator.Next());
  return rows;
}

void CreateM2401(const std::string& folder, std::size_t count, M2401Generator& generator) {
  db::TableWriter writer(Path(folder, "m2401"), db::TableFormat::kVisualFoxPro, M2401Fields());
  // Streams rows straight to the writer without holding them all; no row is marked deleted.
  for (std::size_t i = 0; i < count; ++i) writer.Append(ToValues(generator.Next()));
  writer.Finish();
}

void CreateM1005(const std::string& folder, std::size_t count, M1005Generator& generator) {
  db::TableWriter writer(Path(folder, "m1005"), db::TableFormat::kVisualFoxPro, M1005Fields());
  for (std::size_t i = 0; i < count; ++i) writer.Append(ToValues(generator.Next()));
  writer.Finish();
}

std::vector<ReferenceTable> SampleReferenceTables(Date today) {
  // Dates are offsets from today, so c2406 covers yesterday, today, day 3 and days 29 and 30.
  const auto day = [&](int offset) { return Value::FromDate(Date{today.days + offset}); };
  const auto n = [](double v) { return Value::Numeric(v); };
  const auto i = [](std::int64_t v) { return Value::Integer(v); };
  std::vector<ReferenceTable> tables;
  // Rows are not sorted by their key fields, for example NB 3, 1, 2 and period 202612, 202611,
  // 202701.
  tables.push_back(
      {"ci003",
       {{"NB", FieldType::kNumeric, 4},
        {"name", FieldType::kCharacter, 60},
        {"spec", FieldType::kCharacter, 30},
        {"kab", FieldType::kCharacter, 5}},
       {{n(3), Text("Петрова Анна Ивановна"_cp1251), Text("терапевт"_cp1251), Text("12")},
        {n(1), Text("Сидоров Олег Петрович"_cp1251), Text("хирург"_cp1251), Text("105")},
        {n(2), Text("Ёлкина Мария Юрьевна"_cp1251), Text("окулист"_cp1251), Text("7")}}});
  tables.push_back({"c2402",
                    {{"period", FieldType::kNumeric, 6},
                     {"kw", FieldType::kInteger},
                     {"fio", FieldType::kCharacter, 40},
                     {"spec", FieldType::kCharacter, 30}},
                    {{n(202612), i(1002), Text("Сидоров О.П."_cp1251), Text("хирург"_cp1251)},
                     {n(202611), i(1001), Text("Петрова А.И."_cp1251), Text("терапевт"_cp1251)},
                     {n(202701), i(1003), Text("Ёлкина М.Ю."_cp1251), Text("окулист"_cp1251)}}});
  tables.push_back({"c2403",
                    {{"kw", FieldType::kInteger},
                     {"name", FieldType::kCharacter, 40},
                     {"kab", FieldType::kCharacter, 5},
                     {"uch", FieldType::kCharacter, 5}},
                    {{i(1001), Text("Терапевт, участок 1"_cp1251), Text("12"), Text("01")},
                     {i(1002), Text("Хирург"_cp1251), Text("105"), Text("")},
                     {i(1003), Text("Окулист"_cp1251), Text("7"), Text("")}}});
  tables.push_back({"c2404",
                    {{"period", FieldType::kCharacter, 6},
                     {"kw", FieldType::kInteger},
                     {"note", FieldType::kCharacter, 40}},
                    {{Text("202612"), i(1001), Text("приём по записи"_cp1251)},
                     {Text("202611"), i(1002), Text("отпуск с 20-го"_cp1251)},
                     {Text("202701"), i(1003), Text("")}}});
  tables.push_back({"c2406",
                    {{"kw", FieldType::kInteger},
                     {"dat", FieldType::kDate},
                     {"tim_b", FieldType::kCharacter, 5},
                     {"tim_e", FieldType::kCharacter, 5},
                     {"note", FieldType::kCharacter, 30}},
                    {{i(1002), day(3), Text("08:00"), Text("12:00"), Text("")},
                     {i(1001), day(0), Text("08:00"), Text("14:00"), Text("сегодня"_cp1251)},
                     {i(1001), day(29), Text("09:00"), Text("13:00"), Text("")},
                     {i(1001), day(30), Text("09:00"), Text("13:00"), Text("за окном"_cp1251)},
                     {i(1003), day(-1), Text("10:00"), Text("12:00"), Text("вчера"_cp1251)}}});
  tables.push_back({"c2409",
                    {{"kod", FieldType::kInteger}, {"name", FieldType::kCharacter, 60}},
                    {{i(1), Text("Первичный приём"_cp1251)},
                     {i(2), Text("Повторный приём"_cp1251)},
                     {i(3), Text("Профилактический осмотр"_cp1251)}}});
  tables.push_back({"ci007",
                    {{"kod", FieldType::kCharacter, 3}, {"name", FieldType::kCharacter, 50}},
                    {{Text("01"), Text("Поликлиника №1"_cp1251)},
                     {Text("02"), Text("Детская поликлиника"_cp1251)}}});
  tables.push_back({"ci004",
                    {{"grup", FieldType::kInteger}, {"name", FieldType::kCharacter, 40}},
                    {{i(1), Text("Взрослые"_cp1251)},
                     {i(2), Text("Дети"_cp1251)},
                     {i(3), Text("Льготники"_cp1251)}}});
  return tables;
}

void CreateReferenceTable(const std::string& folder, const ReferenceTable& table) {
  // Uses the table's own name, fields and rows, with no fixed schema.
  Write(Path(folder, table.name), table.fields, table.rows);
}

void CreateReferenceTables(const std::string& folder, Date today) {
  for (const auto& table : SampleReferenceTables(today)) CreateReferenceTable(folder, table);
}

void CreateSampleClinic(const std::string& folder, Date today, std::size_t patients,
                        std::size_t slots) {
  CreateReferenceTables(folder, today);
  M1005Generator patient_generator;
  CreateM1005(folder, patients, patient_generator);
  // The slots start seven days before today, so the table holds past days as well as today and
  // later ones.
  M2401Generator slot_generator(Date{today.days - 7});
  CreateM2401(folder, slots, slot_generator);
}

}  // namespace vel::testing
