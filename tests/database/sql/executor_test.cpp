// Statements run on real table files: results, ordering, changes, and the failures.
#include "database/sql/executor.h"

#include <gtest/gtest.h>

#include "core/cp1251_literal.h"
#include "core/error.h"
#include "database/dbf/table.h"
#include "database/table_fixture.h"
#include "database/value_text.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace vel::db::sql {
namespace {

// A Windows-1251 literal as a string (a plain function: clang 14 crashes when it evaluates
// std::string(literal) itself).
std::string S(std::string_view text) { return std::string(text); }

using namespace vel::db::testing;

// Rows as texts: "a|b|c" per row.
using Rows = std::vector<std::string>;

// In file order the records are kw 3, 1, 2, 9 and 1, and the ordering tests rely on this. The
// trailing {3} marks the fourth record, kw 9, as deleted, so queries see only four.
class ExecutorTest : public ::testing::Test {
 protected:
  ExecutorTest() {
    WriteTable(
        dir.str(), "t",
        {{"KW", FieldType::kInteger},
         {"TIM", FieldType::kCharacter, 5},
         {"FIOL", FieldType::kCharacter, 12},
         {"DAT", FieldType::kDate},
         {"SUM", FieldType::kNumeric, 8, 2},
         {"NOTE", FieldType::kMemo},
         {"OPT", FieldType::kCharacter, 4, 0, true}},
        {
            {I(3), C("09:00"), C("Жуков"_cp1251), D(2026, 12, 9), N(1.5), C("x"), C("a")},
            {I(1), C("08:30"), C("ёлкин"_cp1251), D(2026, 12, 8), N(0), C("line 1\r\n2"), Null()},
            {I(2), C("08:00"), C("Ежов"_cp1251), D(2026, 12, 8), N(-2.25), C(""), C("b")},
            {I(9), C("07:00"), C("deleted"), D(2026, 12, 8), N(9), C(""), C("c")},
            {I(1), C("10:00"), C("Ельцов"_cp1251), D(2026, 12, 10), N(3), C("y"), C("d")},
        },
        {3});
    options.open = [this](std::string_view name, bool writable) {
      return OpenTable(dir.str(), name, writable, &clock);
    };
    options.now = clock.Now();
  }

  // Runs a select; the column names joined by '|' first, then each row.
  Rows Select(std::string_view statement) {
    // The first element is the column names, and the rest are rows rendered by ValueText, where
    // null reads as an empty text.
    Outcome outcome = Execute(statement, options);
    EXPECT_TRUE(outcome.rows) << statement;
    Rows rows;
    if (!outcome.rows) return rows;
    ResultSet& r = *outcome.rows;
    std::string names;
    for (std::size_t c = 0; c < r.column_count(); ++c) names += (c ? "|" : "") + r.column_name(c);
    rows.push_back(names);
    for (std::size_t i = 0; i < r.row_count(); ++i) {
      std::string line;
      for (std::size_t c = 0; c < r.column_count(); ++c) {
        line += (c ? "|" : "") + ValueText(r.value(i, c));
      }
      rows.push_back(line);
    }
    return rows;
  }

  // Expects a statement without a result set and returns its count of changed records.
  std::int64_t Change(std::string_view statement) {
    Outcome outcome = Execute(statement, options);
    EXPECT_FALSE(outcome.rows) << statement;
    return outcome.changed;
  }

  std::string Failure(std::string_view statement) {
    try {
      Execute(statement, options);
    } catch (const Error& e) {
      return e.what();
    }
    return "(no failure)";
  }

  vel::testing::TempDir dir;
  vel::testing::FakeClock clock{DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42})};
  ExecuteOptions options;
};

// Field names are lower-cased and AS aliases too. An expression becomes exp_N, with N its 1-based
// column position, so kw+1 in third place is exp_3, and a repeated name gets _a and _b. A bare
// word after a column also names it, and a table alias is accepted in any case.
TEST_F(ExecutorTest, SelectNamesFieldsInLowerCaseAndNumbersExpressionColumns) {
  EXPECT_EQ(Select("select KW, tim, kw+1, trim(tim) AS Short, fiol from t where kw=2"),
            (Rows{"kw|tim|exp_3|short|fiol", "2|08:00|3|08:00|" + S("Ежов        "_cp1251)}));
  EXPECT_EQ(Select("select kw, kw, tim from t where kw=3"), (Rows{"kw_a|kw_b|tim", "3|3|09:00"}));
  EXPECT_EQ(Select("select 'x' + tim, t.kw k from t T where kw = 3"),
            (Rows{"exp_1|k", "x09:00|3"}));
}

TEST_F(ExecutorTest, StarListsEveryFieldAndDeletedRecordsAreInvisible) {
  const Rows rows = Select("SELECT * FROM T");
  ASSERT_EQ(rows.size(), 5u);  // names and the four live records
  EXPECT_EQ(rows[0], "kw|tim|fiol|dat|sum|note|opt");
  EXPECT_EQ(rows[2], "1|08:30|" + S("ёлкин       "_cp1251) + "|08.12.2026|0|line 1\r\n2|");
  for (const auto& row : rows) EXPECT_EQ(row.find("deleted"), std::string::npos);
  EXPECT_EQ(Select("select kw from t where kw = 9"), (Rows{"kw"}));
}

// A column number, an alias or a field left out of the select list can order the rows. Ordering by
// sum sorts -2.25, 0, 1.5 and 3, which gives tim 08:00, 08:30, 09:00 and 10:00. With dat desc, 1,
// the two records dated 08.12 fall back to tim ascending.
TEST_F(ExecutorTest, OrderByNamePositionAliasAndHiddenField) {
  EXPECT_EQ(Select("select kw, tim from t order by kw, tim desc"),
            (Rows{"kw|tim", "1|10:00", "1|08:30", "2|08:00", "3|09:00"}));
  EXPECT_EQ(Select("select kw, tim from t order by 2"),
            (Rows{"kw|tim", "2|08:00", "1|08:30", "3|09:00", "1|10:00"}));
  EXPECT_EQ(Select("select tim AS x from t order by x DESC"),
            (Rows{"x", "10:00", "09:00", "08:30", "08:00"}));
  EXPECT_EQ(Select("select tim from t order by sum"),
            (Rows{"tim", "08:00", "08:30", "09:00", "10:00"}));
  // Equal keys keep the table's order.
  EXPECT_EQ(Select("select tim from t order by dat"),
            (Rows{"tim", "08:30", "08:00", "09:00", "10:00"}));
  EXPECT_EQ(Select("select tim from t order by dat desc, 1"),
            (Rows{"tim", "10:00", "09:00", "08:00", "08:30"}));
}

// The letter decides before case: Ежов and Ельцов (ж before л), then lower-case ёлкин right after
// the Е words, then Жуков.
TEST_F(ExecutorTest, TextOrderIsRussianAndIgnoresCase) {
  const Rows rows = Select("select allt(fiol) from t order by fiol");
  EXPECT_EQ(rows, (Rows{"exp_1", S("Ежов"_cp1251), S("Ельцов"_cp1251), S("ёлкин"_cp1251),
                        S("Жуков"_cp1251)}));
}

// The null opt of the first kw 1 record fails both = and <>, so the OR leaves it out; ordering
// puts that null first. Only kw 2 has an empty note once the deleted record is hidden.
TEST_F(ExecutorTest, NullsAndMemosTakePartInConditions) {
  EXPECT_EQ(Select("select kw from t where opt is null"), (Rows{"kw", "1"}));
  EXPECT_EQ(Select("select kw from t where opt = 'a' or opt <> 'a'"), (Rows{"kw", "3", "2", "1"}));
  EXPECT_EQ(Select("select kw from t where note like '%1%'"), (Rows{"kw", "1"}));
  EXPECT_EQ(Select("select kw from t where empty(note)"), (Rows{"kw", "2"}));
  EXPECT_EQ(Select("select kw from t order by opt"), (Rows{"kw", "1", "3", "2", "1"}));
}

// Both kw 1 records change: sum 0 becomes 1 and 3 becomes 4, and 'X' is padded to the field's 12.
// A column list leaves the other fields blank and opt null, while an insert without one needs all
// seven values in field order. kw<3 removes the two kw 1 records and the kw 2 one, which makes 3.
TEST_F(ExecutorTest, UpdateInsertDeleteChangeTheFileAndCountRecords) {
  EXPECT_EQ(Change("UPDATE t SET fiol='X', sum=sum+1 WHERE kw=1"), 2);
  EXPECT_EQ(Select("select fiol, sum from t where kw=1"),
            (Rows{"fiol|sum", "X           |1", "X           |4"}));
  EXPECT_EQ(Change("update t set kw=4 where kw=99"), 0);
  EXPECT_EQ(Change("insert into t (kw, tim, dat) values (5, '11:00', {^2026-12-11})"), 1);
  EXPECT_EQ(Select("select kw, tim, dat, fiol, opt from t where kw=5"),
            (Rows{"kw|tim|dat|fiol|opt", "5|11:00|11.12.2026|            |"}));
  EXPECT_EQ(Change("insert into t values (6, '12:00', 'Y', DATE(), 2, 'memo', 'z')"), 1);
  EXPECT_EQ(Select("select dat, note from t where kw=6"), (Rows{"dat|note", "08.12.2026|memo"}));
  EXPECT_EQ(Change("delete from t where kw<3"), 3);
  EXPECT_EQ(Select("select kw from t"), (Rows{"kw", "3", "5", "6"}));
  EXPECT_EQ(Change("update t set opt=null where kw=3"), 1);
  // The record inserted without it holds null in the nullable field too.
  EXPECT_EQ(Select("select kw from t where opt is null"), (Rows{"kw", "3", "5"}));
}

TEST_F(ExecutorTest, FailuresAreWordedLikeTheDeskEngine) {
  EXPECT_EQ(Failure("select * from nosuch"), "File 'nosuch.dbf' does not exist.");
  EXPECT_EQ(Failure("select foo from t"), "SQL: Column 'FOO' is not found.");
  EXPECT_EQ(Failure("update t set foo=1"), "SQL: Column 'FOO' is not found.");
  // Position 3 with a single column, or a constant, is not a valid ORDER BY.
  EXPECT_EQ(Failure("select kw from t order by 3"), "SQL: ORDER BY clause is invalid.");
  EXPECT_EQ(Failure("select kw from t order by 'x'"), "SQL: ORDER BY clause is invalid.");
  EXPECT_EQ(Failure("select kw from t where kw"), "SQL: WHERE clause is invalid.");
  EXPECT_EQ(Failure("select kw from t where kw = 'x'"), "Operator/operand type mismatch.");
  // Assigning text to an integer field fails on the write, not as an operator mismatch; 123456789
  // does not fit N(8,2).
  EXPECT_EQ(Failure("update t set kw='x'"), "Data type mismatch.");
  EXPECT_EQ(Failure("update t set sum=123456789"), "Numeric overflow. Data was lost.");
  EXPECT_EQ(Failure("insert into t (kw) values (1, 2)"), "Too many arguments.");
  EXPECT_EQ(Failure("insert into t values (1)"), "Must specify additional parameters.");
  // Insert values cannot refer to fields, even ones that exist.
  EXPECT_EQ(Failure("insert into t (kw) values (kw)"), "SQL: Column 'KW' is not found.");
  EXPECT_EQ(Failure("select kw from t where"), "Syntax error.");
  // A column that fails on one of the rows fails the statement, not just that value.
  EXPECT_EQ(Failure("select kw, 10 / (kw - 2) from t"), "Division by zero.");
  EXPECT_EQ(Failure("select kw, 1/0 from t"), "Division by zero.");
  // 1/0 is evaluated per row, so with no matching rows the select succeeds and returns only its
  // header.
  EXPECT_EQ(Select("select kw, 1/0 from t where kw = 99"), (Rows{"kw|exp_2"}));
  // A failed statement changed nothing.
  EXPECT_EQ(Select("select kw from t where kw = 1 and sum = 3"), (Rows{"kw", "1"}));
}

// A table with Cyrillic field names, found in either letter case.
TEST_F(ExecutorTest, CyrillicNamesMatchInEitherLetterCaseAsTheTableFindsThem) {
  // The desk program names fields in upper case; statements often write them in lower case.
  WriteTable(dir.str(), "c",
             {{S("ФАМ"_cp1251), FieldType::kCharacter, 8}, {S("ЁЖ_1"_cp1251), FieldType::kInteger}},
             {{C("Иванов"_cp1251), I(7)}, {C("Ёлкин"_cp1251), I(8)}});
  const auto table = OpenTable(dir.str(), "c", false, &clock);
  EXPECT_EQ(table->FindField("фам"_cp1251), std::optional<std::size_t>(0));
  EXPECT_EQ(table->FindField("ёж_1"_cp1251), std::optional<std::size_t>(1));

  EXPECT_EQ(Select("select фам, Ёж_1 from c where ФаМ = 'Иванов'"_cp1251),
            (Rows{S("фам|ёж_1"_cp1251), S("Иванов  |7"_cp1251)}));
  // The alias ц and the table name c both qualify columns in the same statement.
  EXPECT_EQ(Select("select ц.фам from c ц where c.ёж_1 = 8 order by ФАМ"_cp1251),
            (Rows{S("фам"_cp1251), S("Ёлкин   "_cp1251)}));
  EXPECT_EQ(Change("update c set ёж_1 = 9 where фам = 'Ёлкин'"_cp1251), 1);
  // Ё and Е are different letters, not two cases of one.
  EXPECT_EQ(Failure("select еж_1 from c"_cp1251), S("SQL: Column 'ЕЖ_1' is not found."_cp1251));
}

// The budget is 64 MiB (64u << 20) on the first pass and 0 on the second, and both must give the
// same rows. The counts are 2500 odd rows, 1667 multiples of 3, and 5000 in all.
TEST_F(ExecutorTest, ResultsReadAgainWhenTooLargeToCopyMatchTheCopiedOnes) {
  std::vector<std::vector<Value>> rows;
  for (int i = 0; i < 5000; ++i) {
    rows.push_back({I(i), C(i % 2 ? "odd" : "even"), C(std::to_string(i * 7 % 1000))});
  }
  WriteTable(dir.str(), "big",
             {{"N", FieldType::kInteger},
              {"P", FieldType::kCharacter, 4},
              {"S", FieldType::kCharacter, 8}},
             rows);
  for (const char* statement :
       {"select n, s from big where p = 'odd'",
        "select n, s, n*2 from big where n % 3 = 0 order by s desc, n", "select * from big"}) {
    options.snapshot_budget = 64u << 20;
    const Rows copied = Select(statement);
    options.snapshot_budget = 0;
    const Rows reread = Select(statement);
    EXPECT_EQ(copied, reread) << statement;
    EXPECT_GT(copied.size(), 1000u) << statement;
  }
}

TEST_F(ExecutorTest, ReorderedConditionsKeepTheirResultsAndRiskyOnesKeepTheirOrder) {
  std::vector<std::vector<Value>> rows;
  for (int i = 0; i < 6000; ++i) {
    // Each row has k = 2 + i, except row 4000 with k = 1; s is empty when i % 7 == 0, and d has
    // day 1 + i % 28.
    rows.push_back({I(i == 4000 ? 1 : 2 + i), C(i % 7 ? "x" : ""), D(2026, 1, 1 + i % 28)});
  }
  WriteTable(dir.str(), "r",
             {{"K", FieldType::kInteger}, {"S", FieldType::kCharacter, 3}, {"D", FieldType::kDate}},
             rows);
  // The last part rejects nearly every row and moves to the front; the result stays.
  const std::string parts = "trim(s) <> '' and k > 10 and d = {^2026-01-05}";
  const Rows reordered = Select("select k from r where " + parts);
  EXPECT_EQ(reordered, Select("select k from r where not not (" + parts + ")"));
  // d = 05.01 means i % 28 == 4, so i % 7 == 4 and s is never empty; k > 10 drops only i = 4. That
  // leaves 215 - 1 = 214 rows.
  EXPECT_GT(reordered.size(), 150u);
  // A part that can fail is never tried before the parts written ahead of it: the division
  // runs only where k <> 1, even though it rejects more rows.
  EXPECT_EQ(Select("select k from r where k <> 1 and 10 / (k - 1) > 100"), (Rows{"k"}));
}

// A table that lets the desk program write between the scan of a statement and its changes.
class RacingTable final : public Table {
 public:
  RacingTable(std::unique_ptr<Table> inner, std::function<void()> desk)
      : inner_(std::move(inner)), desk_(std::move(desk)) {}
  TableFormat format() const override { return inner_->format(); }
  const std::vector<FieldDescriptor>& fields() const override { return inner_->fields(); }
  std::optional<std::size_t> FindField(std::string_view name) const override {
    return inner_->FindField(name);
  }
  std::uint32_t record_count() const override { return inner_->record_count(); }
  std::uint32_t record_length() const override { return inner_->record_length(); }
  void ReadRecords(std::uint32_t first, std::uint32_t count,
                   std::vector<std::byte>& buffer) override {
    inner_->ReadRecords(first, count, buffer);
  }
  dbf::LockHandle LockRecords(std::span<const std::uint32_t> indices) override {
    // The scan is done; the desk writes before the statement locks, re-reads and writes.
    if (desk_) std::exchange(desk_, nullptr)();
    return inner_->LockRecords(indices);
  }
  bool IsDeleted(std::span<const std::byte> record) const override {
    return inner_->IsDeleted(record);
  }
  bool IsNull(std::span<const std::byte> record, std::size_t field) const override {
    return inner_->IsNull(record, field);
  }
  Value Decode(std::span<const std::byte> record, std::size_t field) override {
    return inner_->Decode(record, field);
  }
  std::string_view CharacterView(std::span<const std::byte> record,
                                 std::size_t field) const override {
    return inner_->CharacterView(record, field);
  }
  void UpdateRecord(std::uint32_t index,
                    const std::vector<std::pair<std::size_t, Value>>& values) override {
    inner_->UpdateRecord(index, values);
  }
  void AppendRecord(const std::vector<std::pair<std::size_t, Value>>& values) override {
    inner_->AppendRecord(values);
  }
  void DeleteRecord(std::uint32_t index) override { inner_->DeleteRecord(index); }

 private:
  std::unique_ptr<Table> inner_;
  std::function<void()> desk_;
};

// The desk rewrites record index 2, the kw 2 record, setting fiol (field 2) and tim (field 1). The
// scan still saw fiol as Ежов, but the record is judged again after locking, finds "Desk" and is
// skipped, so 0 records change.
TEST_F(ExecutorTest, UpdateJudgesEachRecordOnItsBytesJustBeforeWritingIt) {
  // Between the scan and the write the desk program books the slot (kw 2) for a patient.
  const auto desk = [this](std::string_view fiol, std::string_view tim) {
    // Copies the texts into the closure so it stays valid after desk returns.
    return [this, fiol = std::string(fiol), tim = std::string(tim)] {
      auto table = OpenTable(dir.str(), "t", true, &clock);
      table->UpdateRecord(2, {{2, C(fiol)}, {1, C(tim)}});
    };
  };
  // Each open wraps a new callback, so each statement meets one desk write of its own.
  options.open = [&, this](std::string_view name, bool writable) -> std::unique_ptr<Table> {
    return std::make_unique<RacingTable>(OpenTable(dir.str(), name, writable, &clock),
                                         desk("Desk", "08:00"));
  };
  EXPECT_EQ(Change("UPDATE t SET fiol='Online' WHERE kw=2 AND allt(fiol)='Ежов'"_cp1251), 0);
  EXPECT_EQ(Select("select fiol from t where kw=2"), (Rows{"fiol", "Desk        "}));

  // A change the condition does not look at leaves the record matching: it is written, and
  // the desk program's change stays.
  options.open = [&, this](std::string_view name, bool writable) -> std::unique_ptr<Table> {
    return std::make_unique<RacingTable>(OpenTable(dir.str(), name, writable, &clock),
                                         desk("Desk", "08:05"));
  };
  // The condition tests only kw, so the record still matches: sum is written and the desk's fiol
  // and tim stay.
  EXPECT_EQ(Change("UPDATE t SET sum=7 WHERE kw=2"), 1);
  EXPECT_EQ(Select("select fiol, tim, sum from t where kw=2"),
            (Rows{"fiol|tim|sum", "Desk        |08:05|7"}));
}

// The desk program holds the last of the records an UPDATE or DELETE matches: the statement
// fails on it before writing any of the others.
TEST_F(ExecutorTest, AStatementWritesNothingWhenTheDeskHoldsOneOfItsRecords) {
  auto desk = platform::OpenSharedFile(dir.File("t.dbf"), true);
  // Records 2 and 5 hold kw 1; record n locks the byte 0x7FFFFFFE - n.
  ASSERT_TRUE(desk->TryLock(0x7FFFFFFE - 5, 1, platform::LockMode::kExclusive));
  // The file's bytes before the statements; equal bytes afterwards show that record 2 was not
  // written either, although its lock was free.
  const std::string before = vel::testing::ReadFileBytes(dir.path() / "t.dbf");
  for (const char* statement :
       {"UPDATE t SET tim='11:11' WHERE kw=1", "DELETE FROM t WHERE kw=1"}) {
    try {
      Execute(statement, options);
      ADD_FAILURE() << statement << " went through the desk's lock";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Record is in use by another user.") << statement;
    }
    EXPECT_EQ(vel::testing::ReadFileBytes(dir.path() / "t.dbf"), before) << statement;
  }
  desk->Unlock(0x7FFFFFFE - 5, 1);
  // Once the desk releases the lock, both kw 1 records update.
  EXPECT_EQ(Change("UPDATE t SET tim='11:11' WHERE kw=1"), 2);
}

// A statement that fails to parse opens nothing. Every other one opens its table once, named as
// written ("T" stays upper case); selects open to read, and update, delete and insert open to
// write, even when nothing matches.
TEST_F(ExecutorTest, EveryStatementOpensItsTableOnceAfterParsing) {
  std::vector<std::string> opened;
  options.open = [&, this](std::string_view name, bool writable) {
    opened.push_back(std::string(name) + (writable ? " to write" : " to read"));
    return OpenTable(dir.str(), name, writable, &clock);
  };
  Failure("select from t");
  EXPECT_EQ(opened, std::vector<std::string>{});
  Failure("select * from nosuch");
  Select("select kw from t order by fiol");
  Change("update t set kw=kw");
  Change("delete from T where kw=99");
  Change("insert into t (kw) values (4)");
  EXPECT_EQ(opened, (std::vector<std::string>{"nosuch to read", "t to read", "t to write",
                                              "T to write", "t to write"}));
}

}  // namespace
}  // namespace vel::db::sql
