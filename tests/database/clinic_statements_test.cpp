// Every statement the service sends to the clinic database, run on a fixture clinic, with the
// rows each must return: free and busy slots, the schedule window, the slot key, the booking
// and cancelling updates, the patient load and the reference tables.
#include <gtest/gtest.h>

#include "core/cp1251_literal.h"
#include "core/error.h"
#include "core/regional.h"
#include "database/connection.h"
#include "database/query.h"
#include "support/clinic_tables.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace vel::db {
namespace {

// A Windows-1251 literal as a string (a plain function: clang 14 crashes when it evaluates
// std::string(literal) itself).
std::string S(std::string_view text) { return std::string(text); }

using vel::testing::M1005Row;
using vel::testing::M2401Row;
using Lines = std::vector<std::string>;

// This is the same date as the fake clock below, so DATE() in the statements equals Day(0).
const Date kToday = Date::FromCivil({2026, 12, 8});
Date Day(int offset) { return Date{kToday.days + offset}; }

// The default ist_zap of "12" contains a 2, which is what kFreeSlots requires for a slot offered
// online.
M2401Row Slot(int day, std::string tim, std::int32_t kw, std::string ist_zap = "12") {
  M2401Row row;
  row.dat = Day(day);
  row.tim = std::move(tim);
  row.kw = kw;
  row.ist_zap = std::move(ist_zap);
  return row;
}

// Builds 14 slots, each commented with the case it covers, 4 patients and the reference tables,
// then opens a connection on that folder. The connection reads time from the fake clock, so DATE()
// and DATETIME() are fixed.
class ClinicStatements : public ::testing::Test {
 protected:
  ClinicStatements() {
    std::vector<M2401Row> slots;
    slots.push_back(Slot(0, "08:00", 1203));        // free, today
    slots.push_back(Slot(15, "09:00", 1203, "2"));  // free, last day of the window
    slots.push_back(Slot(16, "09:00", 1203));       // after the window
    slots.push_back(Slot(-1, "09:00", 1203));       // yesterday
    slots.push_back(Slot(1, "10:00", 1500));        // kl 0 but a name: not free
    slots.back().fiol = "X";
    slots.push_back(Slot(2, "10:00", 1500));  // booked by id 77
    slots.back().kl = 77;
    slots.back().fiol = "Abcd E.F.";
    slots.push_back(Slot(3, "11:00", 2203, "1"));  // not offered online
    slots.push_back(Slot(3, "11:15", 2203, ""));   // not offered online
    slots.push_back(Slot(4, "     ", 2203));       // no time: no slot
    slots.push_back(Slot(4, "12:00", 2203));       // deleted
    slots.back().deleted = true;
    slots.push_back(Slot(5, "12:30", 1000));  // booked by policy
    slots.back().polis = "1234567890";
    // The policy-only booking puts a star before the surname and leaves kl at 0.
    slots.back().fiol = "*" + S("Иванов"_cp1251);
    slots.push_back(Slot(6, "08:15", 7));              // free, code 7
    slots.push_back(Slot(7, "08:30", 1203, "  2  "));  // free
    M2401Row blank_day = Slot(0, "13:00", 1203);
    blank_day.dat.reset();  // the empty date
    slots.push_back(blank_day);
    vel::testing::CreateM2401(dir.str(), slots);

    std::vector<M1005Row> patients(4);
    patients[0] = {77, "abcd", "e", "f", "5000", "01", 70000, 300, Date::FromCivil({1980, 2, 3})};
    patients[1] = {
        78, S("Иванов"_cp1251), S("Иван"_cp1251), S("Ильич"_cp1251), "1234567890", "02", 1,
        2,  std::nullopt};
    patients[2] = {79, "Nopolicy", "A", "B", "", "03", 1, 2, std::nullopt};
    patients[3] = {80, S("Иванов"_cp1251), S("Пётр"_cp1251), "", "  ", "", 0, 0, std::nullopt};
    vel::testing::CreateM1005(dir.str(), patients);
    vel::testing::CreateReferenceTables(dir.str(), kToday);

    connection.SetConnectionString(db::ClinicConnectionString(dir.str()));
    connection.Open();
  }

  // The rows of a select: the column names, then each row, values TAB-separated.
  Lines Select(const std::string& statement) {
    sql.SetText(statement);
    sql.Open();
    Lines lines;
    std::string names;
    // Header names and row values are joined with tabs; each line starts with no leading tab.
    for (int i = 0; i < sql.FieldCount(); ++i) names += (i ? "\t" : "") + sql.FieldName(i);
    lines.push_back(names);
    for (sql.First(); !sql.Eof(); sql.Next()) {
      std::string line;
      for (int i = 0; i < sql.FieldCount(); ++i) line += (i ? "\t" : "") + sql.FieldText(i);
      lines.push_back(line);
    }
    return lines;
  }

  std::int64_t Execute(const std::string& statement) {
    sql.SetText(statement);
    return sql.ExecSql();
  }

  // DayText gives a date as the statements print it. DayDigits gives YYYYMMDD, the form of DTOS
  // and DTOC(dat,1) used in slot keys.
  static std::string DayText(int offset) { return ShortDateText(Day(offset)); }
  static std::string DayDigits(int offset) {
    const CivilDate c = Day(offset).Civil();
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", c.year, c.month, c.day);
    return buffer;
  }

  vel::testing::TempDir dir;
  vel::testing::FakeClock clock{DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42})};
  Connection connection{clock};
  Query sql{connection};
};

const std::string kFreeSlots =
    "select dat,tim,kw FROM m2401 where trim(tim)<>'' and (dat>=DATE()) and (dat<=DATE()+15) "
    "and (kl<1) and (allt(fiol)='') and (ist_zap like '%2%')";
const std::string kBusySlots =
    "select dat,tim,kw,kl,polis FROM m2401 where (trim(tim)<>'') and (dat>=DATE()) and "
    "(dat<=DATE()+15) and ((kl>0) or (trim(polis)<>'')) ORDER by kw,dat,tim";

// A slot key is 8 date digits, the 5-character time, and the code right-aligned in 5 characters.
// For example, code 7 at 08:15 on Day(6) becomes DayDigits(6)+"08:15    7".
std::string SlotWhere(const std::string& key) {
  return " WHERE DTOC(dat,1)+tim+str(kw,5)='" + key + "'";
}

TEST_F(ClinicStatements, FreeSlotsAreTheUnheldOnlineSlotsOfTheNextSixteenDays) {
  // With no ORDER BY, the rows come out in record order, which is why day 15 comes before day 6.
  // Only four slots pass all the conditions.
  EXPECT_EQ(Select(kFreeSlots),
            (Lines{"dat\ttim\tkw", DayText(0) + "\t08:00\t1203", DayText(15) + "\t09:00\t1203",
                   DayText(6) + "\t08:15\t7", DayText(7) + "\t08:30\t1203"}));
}

TEST_F(ClinicStatements, BusySlotsAreHeldByIdOrPolicyOrderedByCodeDayTime) {
  // Code 1000 (booked by policy) sorts before 1500 (booked by id 77). An empty polis prints as 20
  // blanks.
  EXPECT_EQ(Select(kBusySlots),
            (Lines{"dat\ttim\tkw\tkl\tpolis", DayText(5) + "\t12:30\t1000\t0\t1234567890          ",
                   DayText(2) + "\t10:00\t1500\t77\t" + std::string(20, ' ')}));
}

TEST_F(ClinicStatements, ScheduleWindowAroundToday) {
  const auto schedule = [&](const std::string& back, const std::string& ahead) {
    return Select(
        "select kw,dat,tim,kl,filtr,phone,ist_zap,fiol,fam_reg,dt_zap,data_naz,polis FROM m2401 "
        "where (dat>=DATE()-" +
        back + ") and (dat<=DATE()+" + ahead + ") ORDER by kw,dat,tim");
  };
  const Lines today = schedule("0", "0");
  ASSERT_EQ(today.size(), 2u);
  EXPECT_EQ(today[0],
            "kw\tdat\ttim\tkl\tfiltr\tphone\tist_zap\tfiol\tfam_reg\tdt_zap\tdata_naz\tpolis");
  // The first 23 characters cover code, date, time and kl. The empty-date row is not selected for
  // today.
  EXPECT_EQ(today[1].substr(0, 23), "1203\t" + DayText(0) + "\t08:00\t0");
  const Lines window = schedule("7", "30");
  // The 14 slots minus the deleted row and the row with no date. The window of -7 to +30 days
  // holds all the others, including the one with no time.
  EXPECT_EQ(window.size(), 1u + 12u);  // every live row with a date
  // Sorted by kw, the row with code 7 on day 6 comes first.
  EXPECT_EQ(window[1].substr(0, 5), "7\t" + DayText(6).substr(0, 3));
  // A non-numeric day offset makes Open throw instead of returning rows.
  sql.SetText("select kw FROM m2401 where (dat>=DATE()-x) and (dat<=DATE()+0)");
  EXPECT_THROW(sql.Open(), Error);
}

TEST_F(ClinicStatements, SlotKeyFindsExactlyOneSlot) {
  const std::string key = DayDigits(0) + "08:00" + " 1203";
  EXPECT_EQ(Select("select kw,kl,fiol,dat,tim,filtr from m2401" + SlotWhere(key)),
            (Lines{"kw\tkl\tfiol\tdat\ttim\tfiltr", "1203\t0\t" + std::string(40, ' ') + "\t" +
                                                        DayText(0) + "\t08:00\t" +
                                                        std::string(10, ' ')}));
  // A code shorter than five characters is padded on the left.
  EXPECT_EQ(Select("select kw from m2401" + SlotWhere(DayDigits(6) + "08:15    7")).size(), 2u);
  // Without left padding of the code the key matches nothing, and only the header line remains.
  EXPECT_EQ(Select("select kw from m2401" + SlotWhere(DayDigits(6) + "08:15 7")).size(), 1u);
  EXPECT_EQ(Select("select kw from m2401" + SlotWhere(DayDigits(0) + "08:00 1204")).size(), 1u);
}

TEST_F(ClinicStatements, UpcomingBookingsOfAPatientInACodeBlock) {
  EXPECT_EQ(Select("select kw,dat,tim from m2401 WHERE kl=77 AND DATE()<=dat AND kw>=1000 AND "
                   "kw<=1999"),
            (Lines{"kw\tdat\ttim", "1500\t" + DayText(2) + "\t10:00"}));
  // A size of 1 means the header only: patient 77 holds nothing in the 2000-2999 block.
  EXPECT_EQ(Select("select kw,dat,tim from m2401 WHERE kl=77 AND DATE()<=dat AND kw>=2000 AND "
                   "kw<=2999")
                .size(),
            1u);
  EXPECT_EQ(Select("select kw,dat,tim from m2401 WHERE polis='1234567890' AND DATE()<=dat"),
            (Lines{"kw\tdat\ttim", "1000\t" + DayText(5) + "\t12:30"}));
}

TEST_F(ClinicStatements, BookingForAPatientThenCancellingIt) {
  const std::string key = DayDigits(7) + "08:30" + " 1203";
  const std::string name = "Abcd E.F.";
  // The clock moves from 21:05:07.742 to 21:05:09.742; DATETIME() prints whole seconds only.
  clock.Advance(std::chrono::milliseconds(2000));  // 21:05:09.742
  EXPECT_EQ(Execute("UPDATE m2401 SET dt_zap=DATETIME(), data_naz=DATETIME(), phone='OVRA', "
                    "fam_reg='OVRA-77', fiol='" +
                    name + "',kl=77,tel=2" + SlotWhere(key)),
            1);
  // fiol is padded to 40 characters, phone to 15 and fam_reg to 20. The two datetimes carry
  // today's date and the advanced time.
  EXPECT_EQ(Select("select kw,kl,fiol,dat,tim,filtr,phone,fam_reg,dt_zap,data_naz,tel from m2401" +
                   SlotWhere(key)),
            (Lines{"kw\tkl\tfiol\tdat\ttim\tfiltr\tphone\tfam_reg\tdt_zap\tdata_naz\ttel",
                   "1203\t77\t" + name + std::string(40 - name.size(), ' ') + "\t" + DayText(7) +
                       "\t08:30\t" + std::string(10, ' ') + "\tOVRA           \tOVRA-77" +
                       std::string(13, ' ') + "\t" + DayText(0) + " 21:05:09\t" + DayText(0) +
                       " 21:05:09\t2"}));
  // Each size is the header plus rows. The booked slot leaves the free list (3 rows) and joins the
  // busy list (3 rows).
  EXPECT_EQ(Select(kFreeSlots).size(), 4u);
  EXPECT_EQ(Select(kBusySlots).size(), 4u);

  // Cancelling with another patient id changes nothing; with the right one frees the slot.
  const std::string cancel =
      "UPDATE m2401 SET fiol='', kl=0, ntal=0, tel=0, phone='OVRA-DEL' "
      "WHERE kw=1203 AND DTOS(dat)='" +
      DayDigits(7) + "' AND kl=";
  // The wrong kl matches no row, so nothing changes and the count is 0.
  EXPECT_EQ(Execute(cancel + "78 AND tim='08:30'"), 0);
  EXPECT_EQ(Execute(cancel + "77 AND tim='08:30'"), 1);
  // Cancelling clears the name, id, tel and ntal and sets phone, but leaves dt_zap and fam_reg as
  // the booking wrote them.
  EXPECT_EQ(Select("select kl,fiol,phone,tel,ntal,dt_zap,fam_reg from m2401" + SlotWhere(key)),
            (Lines{"kl\tfiol\tphone\ttel\tntal\tdt_zap\tfam_reg",
                   "0\t" + std::string(40, ' ') + "\tOVRA-DEL       \t0\t0\t" + DayText(0) +
                       " 21:05:09\tOVRA-77" + std::string(13, ' ')}));
  EXPECT_EQ(Select(kFreeSlots).size(), 5u);
}

TEST_F(ClinicStatements, BookingByPolicyThenCancellingIt) {
  const std::string key = DayDigits(15) + "09:00" + " 1203";
  const std::string surname = S("Петров"_cp1251);
  EXPECT_EQ(Execute("UPDATE m2401 SET dt_zap=DATETIME(), data_naz=DATETIME(), phone='OVRA', "
                    "polis='555', fam_reg='OVRA', fiol='*" +
                    surname + "',kl=0,tel=2" + SlotWhere(key)),
            1);
  const Lines confirm = Select("select kw,kl,fiol,dat,tim,filtr,polis from m2401" + SlotWhere(key));
  ASSERT_EQ(confirm.size(), 2u);
  // The padding is 40 minus the star minus the surname's length.
  EXPECT_EQ(confirm[1], "1203\t0\t*" + surname + std::string(40 - 1 - surname.size(), ' ') + "\t" +
                            DayText(15) + "\t09:00\t" + std::string(10, ' ') + "\t555" +
                            std::string(17, ' '));
  sql.SetText("select polis from m2401" + SlotWhere(key));
  sql.Open();
  // After Open, the query stands on its single row, so the field can be read by name.
  EXPECT_EQ(sql.FieldTextByName("polis"), "555" + std::string(17, ' '));
  // Two lines: the header and the one slot now holding policy 555.
  EXPECT_EQ(Select("select kw,dat,tim from m2401 WHERE polis='555' AND DATE()<=dat").size(), 2u);

  const std::string cancel =
      "UPDATE m2401 SET fiol='', polis='', kl=0, ntal=0, tel=0, phone='OVRA-DEL' WHERE kw=1203 "
      "AND DTOS(dat)='" +
      DayDigits(15) + "' AND polis='";
  EXPECT_EQ(Execute(cancel + "   ' AND tim='09:00'"), 0);  // blanks are no policy number
  EXPECT_EQ(Execute(cancel + "555' AND tim='09:00'"), 1);
  // After cancelling, polis and fiol read back as blanks of their full widths, 20 and 40.
  EXPECT_EQ(Select("select polis, fiol from m2401" + SlotWhere(key)),
            (Lines{"polis\tfiol", std::string(20, ' ') + "\t" + std::string(40, ' ')}));
}

TEST_F(ClinicStatements, AQuoteInAValueMakesTheStatementFail) {
  // The quote inside O'Brien ends the literal early, so the statement fails to run and throws.
  sql.SetText("UPDATE m2401 SET fiol='O'Brien' WHERE kw=1");
  EXPECT_THROW(sql.ExecSql(), Error);
}

TEST_F(ClinicStatements, PatientLoadAndAdministratorLookups) {
  // npol<>'' drops patient 79 with an empty policy and patient 80 with only blanks, so a
  // blank-only value compares equal to ''. The null birth date of patient 78 prints as an empty
  // column.
  EXPECT_EQ(Select("select kl,fiol,im,ot,npol,uch,lpu1,probc,data_r from m1005 where npol<>''"),
            (Lines{"kl\tfiol\tim\tot\tnpol\tuch\tlpu1\tprobc\tdata_r",
                   "77\tabcd" + std::string(21, ' ') + "\te" + std::string(19, ' ') + "\tf" +
                       std::string(19, ' ') + "\t5000" + std::string(16, ' ') +
                       "\t01   \t70000"
                       "\t300\t03.02.1980",
                   "78\t" + S("Иванов"_cp1251) + std::string(19, ' ') + "\t" + S("Иван"_cp1251) +
                       std::string(16, ' ') + "\t" + S("Ильич"_cp1251) + std::string(15, ' ') +
                       "\t1234567890" + std::string(10, ' ') + "\t02   \t1\t2\t"}));
  // The header plus patients 78 and 80, who share the surname.
  EXPECT_EQ(Select("select * from m1005 WHERE fiol='" + S("Иванов"_cp1251) + "'").size(), 3u);
  EXPECT_EQ(Select("select * from m1005 WHERE npol='1234567890'").size(), 2u);
  EXPECT_EQ(Select("select * from m1005 WHERE npol='1234567890'")[0],
            "kl\tfiol\tim\tot\tnpol\tuch\tlpu1\tprobc\tdata_r");
  EXPECT_EQ(Select("SELECT * FROM ci004").size(), 4u);
}

TEST_F(ClinicStatements, ReferenceTablesInTheirOrderAndTheC2406Window) {
  const auto first_column = [&](const std::string& statement) {
    Lines values;
    // Keeps the text before the first tab; a line with no tab is kept whole.
    for (const auto& line : Select(statement)) values.push_back(line.substr(0, line.find('\t')));
    return values;
  };
  EXPECT_EQ(first_column("SELECT * FROM ci003 order by NB"), (Lines{"nb", "1", "2", "3"}));
  EXPECT_EQ(first_column("SELECT * FROM c2402 order by period"),
            (Lines{"period", "202611", "202612", "202701"}));
  EXPECT_EQ(first_column("SELECT * FROM c2404 order by period"),
            (Lines{"period", "202611", "202612", "202701"}));
  EXPECT_EQ(first_column("SELECT * FROM c2403"), (Lines{"kw", "1001", "1002", "1003"}));
  EXPECT_EQ(first_column("SELECT * FROM c2409").size(), 4u);
  EXPECT_EQ(first_column("SELECT * FROM ci007").size(), 3u);
  Lines window;
  for (const auto& line :
       Select("SELECT * FROM c2406 WHERE DATE()<=dat AND DATE()>dat-30 Order by kw,dat")) {
    // Keeps the first two columns, kw and dat.
    window.push_back(line.substr(0, line.find('\t', line.find('\t') + 1)));
  }
  // The condition keeps dates from today through today + 29, so the row on day 29 is included.
  EXPECT_EQ(window, (Lines{"kw\tdat", "1001\t" + DayText(0), "1001\t" + DayText(29),
                           "1002\t" + DayText(3)}));
}

}  // namespace
}  // namespace vel::db
