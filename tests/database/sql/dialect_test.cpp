// The meanings of the dialect, evaluated over one in-memory row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cp1251_literal.h"
#include "core/error.h"
#include "database/sql/binder.h"
#include "database/sql/evaluator.h"
#include "database/sql/parser.h"

namespace vel::db::sql {
namespace {

// One row of a schedule-like table: dat D, tim C(5), kw I, fiol C(40), ist_zap C(10),
// dt_zap T, nothing N(5,2) null, flag L.
class Row final : public RowAccessor {
 public:
  // fields and values are parallel vectors: Bind resolves names against fields, and Field(index)
  // reads values[index], so the order of the Add calls fixes each field's index.
  Row() {
    Add("DAT", FieldType::kDate, Value::FromDate(Date::FromCivil({2026, 12, 8})));
    Add("TIM", FieldType::kCharacter, Value::Character("08:30"));
    Add("KW", FieldType::kInteger, Value::Integer(1203));
    Add("FIOL", FieldType::kCharacter, Value::Character(std::string(40, ' ')));
    Add("IST_ZAP", FieldType::kCharacter, Value::Character("12        "));
    Add("DT_ZAP", FieldType::kDateTime,
        Value::FromDateTime(DateTime::FromParts({2026, 12, 8}, {9, 15, 0, 0})));
    Add("NOTHING", FieldType::kNumeric, Value::Null());
    Add("FLAG", FieldType::kLogical, Value::Logical(true));
  }
  // Returns a view into the stored Value rather than using scratch, so a Datum from here stays
  // valid only while this Row exists.
  Datum Field(std::size_t index, Scratch&) override { return ViewOf(values[index]); }

  std::vector<FieldDescriptor> fields;
  std::vector<Value> values;

 private:
  // Sets only the name and type; width and decimals keep the FieldDescriptor defaults.
  void Add(const char* name, FieldType type, Value value) {
    FieldDescriptor field;
    field.name = name;
    field.type = type;
    fields.push_back(field);
    values.push_back(std::move(value));
  }
};

// Matches the fake clock in the query tests; DATE() and DATETIME() read it through both the
// BindScope and the EvalContext.
const DateTime kNow = DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 42});

Value Eval(std::string_view text) {
  Row row;
  ExprPtr expr = ParseExpression(text);
  Bind(*expr, BindScope{"m2401", "", &row.fields, kNow});
  Scratch scratch;
  EvalContext context{&row, &scratch, kNow};
  return ValueOf(Evaluate(*expr, context));
}

std::string Text(std::string_view expression) {
  const Value v = Eval(expression);
  EXPECT_EQ(v.kind, ValueKind::kCharacter) << expression;
  return v.text;
}

// "T", "F" or "NULL" for a logical result.
std::string Truth(std::string_view expression) {
  // Null is checked first because a null result has no logical kind to read.
  const Value v = Eval(expression);
  if (v.is_null()) return "NULL";
  EXPECT_EQ(v.kind, ValueKind::kLogical) << expression;
  return v.logical ? "T" : "F";
}

std::string Failure(std::string_view expression) {
  try {
    Eval(expression);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no failure)";
}

Date Day(int y, int m, int d) { return Date::FromCivil({y, m, d}); }

// expected is "T", "F" or "NULL" for Truth, or the exact text for Text.
struct Case {
  const char* expression;
  const char* expected;
};

// '=' pads the shorter side with blanks, so 'abc' = 'ab' compares c with a blank and is false,
// while '==' compares exactly. Comparison is case-sensitive, and the padded field ist_zap equals
// '12'.
TEST(Dialect, TextComparisonPadsTheShorterOperandWithBlanks) {
  const Case cases[] = {
      {"'abc' = 'abc   '", "T"}, {"'' = '   '", "T"},       {"'abc' = 'ab'", "F"},
      {"'ab' = 'abc'", "F"},     {"allt(fiol) = ''", "T"},  {"fiol = ''", "T"},
      {"trim(tim) <> ''", "T"},  {"fiol <> ''", "F"},       {"'abc' == 'abc '", "F"},
      {"'abc' == 'abc'", "T"},   {"'a' != 'b'", "T"},       {"'a' # 'a  '", "F"},
      {"'ab' < 'abc'", "T"},     {"'abc' <= 'abc  '", "T"}, {"'a' = 'A'", "F"},
      {"'abc' > 'ab '", "T"},    {"'ab\t' > 'ab'", "F"},    {"ist_zap = '12'", "T"},
  };
  for (const auto& c : cases) EXPECT_EQ(Truth(c.expression), c.expected) << c.expression;
}

TEST(Dialect, TextOrderFollowsTheRussianCollation) {
  // Each text sorts before every later one: digits, Latin, then Cyrillic with Ё right after
  // Е; letter case does not decide before the letters do.
  std::vector<std::string> ascending = {"'1'", "'a'", "'B'", "'z'"};
  for (std::string_view cyrillic : {"'Абв'"_cp1251, "'ежевика'"_cp1251, "'Ель'"_cp1251,
                                    "'Ёж'"_cp1251, "'ёлка'"_cp1251, "'Жук'"_cp1251, "'я'"_cp1251}) {
    ascending.emplace_back(cyrillic);
  }
  // Every ordered pair is checked both ways: 11 texts give 55 pairs and 110 comparisons.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    for (std::size_t j = i + 1; j < ascending.size(); ++j) {
      const std::string less = ascending[i] + " < " + ascending[j];
      const std::string greater = ascending[j] + " > " + ascending[i];
      EXPECT_EQ(Truth(less), "T") << less;
      EXPECT_EQ(Truth(greater), "T") << greater;
    }
  }
  // Texts that differ only in case are ordered, never equal.
  EXPECT_EQ(Truth("'Б' < 'б'"_cp1251), "T");
  EXPECT_EQ(Truth("'б' = 'Б'"_cp1251), "F");
}

// % matches any run, including an empty one, and _ matches exactly one byte. Trailing blanks are
// ignored on either side, letter case counts, escape makes % literal, and a null operand gives
// NULL.
TEST(Dialect, LikeMatchesRunsAndSingleBytes) {
  const Case cases[] = {
      {"ist_zap like '%2%'", "T"},
      {"'1' like '%2%'", "F"},
      {"'' like '%2%'", "F"},
      {"'  2 ' like '%2%'", "T"},
      {"'abc' like 'a_c'", "T"},
      {"'abc' like 'a_'", "F"},
      {"'abc' like '%'", "T"},
      {"'' like '%'", "T"},
      {"'abc   ' like 'abc'", "T"},
      {"'abc' like 'abc   '", "T"},
      {"'abc' like 'ABC'", "F"},
      {"'a%c' like 'a!%c' escape '!'", "T"},
      {"'abc' like 'a!%c' escape '!'", "F"},
      {"'abcbd' like '%b_'", "T"},
      {"'aXbXc' like 'a%b%c'", "T"},
      {"'ab' like 'a%b%c'", "F"},
      {"tim not like '08%'", "F"},
      {"null like '%'", "NULL"},
  };
  for (const auto& c : cases) EXPECT_EQ(Truth(c.expression), c.expected) << c.expression;
}

// AND with a false side is false and OR with a true side is true; otherwise a null side makes the
// result NULL. IN with no match but a null in the list is NULL, and iif treats a NULL condition as
// false.
TEST(Dialect, NullMakesComparisonsUnknownAndLogicIsThreeValued) {
  const Case cases[] = {
      {"nothing = 1", "NULL"},
      {"nothing <> 1", "NULL"},
      {"null = null", "NULL"},
      {".F. and nothing = 1", "F"},
      {".T. and nothing = 1", "NULL"},
      {".T. or nothing = 1", "T"},
      {".F. or nothing = 1", "NULL"},
      {"not (nothing = 1)", "NULL"},
      {"nothing is null", "T"},
      {"nothing is not null", "F"},
      {"kw is null", "F"},
      {"nothing between 1 and 2", "NULL"},
      {"1 in (2, null)", "NULL"},
      {"1 in (1, null)", "T"},
      {"1 not in (2, 3)", "T"},
      {"isnull(nothing)", "T"},
      {"empty(nothing)", "T"},
      {"nvl(nothing, 5) = 5", "T"},
      {"iif(nothing = 1, .T., .F.)", "F"},
  };
  for (const auto& c : cases) EXPECT_EQ(Truth(c.expression), c.expected) << c.expression;
  // Arithmetic and text functions pass null through instead of failing.
  EXPECT_TRUE(Eval("nothing + 1").is_null());
  EXPECT_TRUE(Eval("trim(null)").is_null());
}

// Numbers add days to a date from either side; date minus date gives whole days (2026-12-31 minus
// 2026-01-01 = 364), and 2024 is a leap year. A date-time adds seconds: 9:15:00 + 60 = 9:16:00. A
// date compares with a date-time as its midnight.
TEST(Dialect, DatesAddAndSubtractDaysAndCompareByDay) {
  EXPECT_EQ(Eval("DATE()").date(), Day(2026, 12, 8));
  EXPECT_EQ(Eval("DATE()+15").date(), Day(2026, 12, 23));
  EXPECT_EQ(Eval("15+dat").date(), Day(2026, 12, 23));
  EXPECT_EQ(Eval("dat-30").date(), Day(2026, 11, 8));
  EXPECT_EQ(Eval("{^2024-02-28}+1").date(), Day(2024, 2, 29));
  EXPECT_EQ(Eval("{^2026-12-31} - {^2026-01-01}").integer, 364);
  EXPECT_EQ(Eval("DATETIME()").date_time(), DateTime::FromParts({2026, 12, 8}, {21, 5, 7, 0}));
  EXPECT_EQ(Eval("dt_zap + 60").date_time(), DateTime::FromParts({2026, 12, 8}, {9, 16, 0, 0}));
  EXPECT_EQ(Eval("DATE(2026, 1, 31)").date(), Day(2026, 1, 31));
  const Case cases[] = {
      {"dat>=DATE()", "T"},
      {"dat<=DATE()+15", "T"},
      {"dat>DATE()", "F"},
      {"DATE()<=dat", "T"},
      {"DATE()>dat-30", "T"},
      {"dat = {^2026-12-08}", "T"},
      {"dt_zap > dat", "T"},
      {"dat = {^2026-12-08 00:00}", "T"},
      {"dt_zap = {^2026-12-08 9:15:00}", "T"},
      {"dt_zap = {^2026-12-08 09:15 AM}", "T"},
  };
  for (const auto& c : cases) EXPECT_EQ(Truth(c.expression), c.expected) << c.expression;
  // Passing 9999-12-31, adding 1e300 days and the nonexistent 30 February all fail with the same
  // wording; text mixed with a date is a type mismatch for both + and =.
  EXPECT_EQ(Failure("{^9999-12-31}+1"), "Date/Datetime evaluated to an invalid value.");
  EXPECT_EQ(Failure("dat + 1e300"), "Date/Datetime evaluated to an invalid value.");
  EXPECT_EQ(Failure("{^2026-02-30}"), "Date/Datetime evaluated to an invalid value.");
  EXPECT_EQ(Failure("dat + 'x'"), "Operator/operand type mismatch.");
  EXPECT_EQ(Failure("dat = 'x'"), "Operator/operand type mismatch.");
}

TEST(Dialect, StrAlignsRightAndShowsAsterisksWhenTheNumberDoesNotFit) {
  const Case cases[] = {
      {"str(kw,5)", " 1203"},         {"str(7,5)", "    7"},
      {"str(12345,5)", "12345"},      {"str(123456,5)", "*****"},
      {"str(-12,3)", "-12"},          {"str(-123,3)", "***"},
      {"str(3.14159,6,2)", "  3.14"}, {"str(2.5,1)", "3"},
      {"str(-2.5,2)", "-3"},          {"str(3.14159,4,3)", "3.14"},
      {"str(1.5)", "         2"},     {"str(0.125,4,2)", "0.13"},
      {"str(99.96,4,1)", " 100"},     {"str(5,5,2)", " 5.00"},
      {"str(123,5,2)", "123.0"},      {"str(kw,0)", ""},
      {"str(-0.4)", "         0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.expression), c.expected) << c.expression;
  EXPECT_EQ(Failure("str('x',5)"), "Function argument value, type, or count is invalid.");
}

// trim trims on the right only, subs returns empty for a start of 0 or past the end, and left and
// right clamp the count. The '-' operator moves the left text's trailing blanks to the end: 'a  '
// - 'b' gives 'ab  '. len counts a field's padding, val reads only the leading number (0 if there
// is none), and $ tests containment.
TEST(Dialect, FunctionsAnswerByTheirFirstFourLettersOrMore) {
  const Case cases[] = {
      {"allt('  a b  ')", "a b"},
      {"alltr('  a ')", "a"},
      {"ALLTRIM(' a ')", "a"},
      {"trim(' a  ')", " a"},
      {"rtri(' a  ')", " a"},
      {"ltrim('  a ')", "a "},
      {"subs('abcdef',2,3)", "bcd"},
      {"substr('abc',2)", "bc"},
      {"subs('abc',5)", ""},
      {"subs('abc',0,2)", ""},
      {"left('abc',2)", "ab"},
      {"right('abc',2)", "bc"},
      {"left('abc',9)", "abc"},
      {"right('abc',-1)", ""},
      {"uppe('abc')", "ABC"},
      {"lowe('ABC')", "abc"},
      {"dtoc(dat,1)", "20261208"},
      {"DTOC(dat)", "08.12.2026"},
      {"dtos(dat)", "20261208"},
      {"dtos(dt_zap)", "20261208"},
      {"Dtoc({^0987-01-02})", "02.01.0987"},
      {"iif(kw > 1000, 'big', 'small')", "big"},
      {"'a' + 'b'", "ab"},
      {"'a  ' - 'b'", "ab  "},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.expression), c.expected) << c.expression;
  // Case mapping covers Cyrillic letters, including Ё and ё.
  EXPECT_EQ(Text("upper('иванов ё')"_cp1251), "ИВАНОВ Ё"_cp1251);
  EXPECT_EQ(Text("lower('ПЁТР')"_cp1251), "пётр"_cp1251);
  EXPECT_EQ(Eval("len(fiol)").integer, 40);
  EXPECT_EQ(Eval("year(dat)").integer, 2026);
  EXPECT_EQ(Eval("mont(dat)").integer, 12);
  EXPECT_EQ(Eval("day(dt_zap)").integer, 8);
  EXPECT_DOUBLE_EQ(Eval("val('12abc')").number, 12);
  EXPECT_DOUBLE_EQ(Eval("val('  -3.5e1x')").number, -35);
  EXPECT_DOUBLE_EQ(Eval("val('abc')").number, 0);
  EXPECT_DOUBLE_EQ(Eval("val('.5')").number, 0.5);
  EXPECT_EQ(Truth("empt('  ')"), "T");
  EXPECT_EQ(Truth("empty(0)"), "T");
  EXPECT_EQ(Truth("empty(tim)"), "F");
  EXPECT_EQ(Truth("empty(.F.)"), "T");
  EXPECT_EQ(Truth("'2' $ ist_zap"), "T");
}

// Fewer than four letters fail even as a prefix of a real name, and so do names longer than the
// full one. Unknown columns are reported in upper case with their qualifier, only the bound name
// m2401 qualifies, and iif needs a logical first argument.
TEST(Dialect, UnknownNamesAndShortAbbreviationsFail) {
  EXPECT_EQ(Failure("al('a')"), "Function 'AL' is not found.");
  EXPECT_EQ(Failure("alltrimx('a')"), "Function 'ALLTRIMX' is not found.");
  EXPECT_EQ(Failure("frobnicate(1)"), "Function 'FROBNICATE' is not found.");
  EXPECT_EQ(Failure("foo = 1"), "SQL: Column 'FOO' is not found.");
  EXPECT_EQ(Failure("other.kw = 1"), "SQL: Column 'OTHER.KW' is not found.");
  EXPECT_EQ(Truth("m2401.kw = 1203"), "T");
  EXPECT_EQ(Failure("str()"), "Function argument value, type, or count is invalid.");
  EXPECT_EQ(Failure("iif(kw, 1, 2)"), "Function argument value, type, or count is invalid.");
}

TEST(Dialect, SlotKeyJoinsDayTimeAndRightAlignedCode) {
  // 8 characters of yyyymmdd, the 5 of tim and str(kw,5) = " 1203" make an 18-character key that
  // differs for every kw.
  EXPECT_EQ(Text("DTOC(dat,1)+tim+str(kw,5)"), "2026120808:30 1203");
  EXPECT_EQ(Truth("DTOC(dat,1)+tim+str(kw,5)='2026120808:30 1203'"), "T");
  EXPECT_EQ(Truth("DTOC(dat,1)+tim+str(kw,5)='2026120808:30 1204'"), "F");
}

// Integer arithmetic stays integer, but / always gives a numeric (7 / 2 = 3.5). % takes the
// divisor's sign: -7 = -3 * 3 + 2. Integer overflow becomes a numeric instead of wrapping, both
// for INT64_MAX + 1 and for negating INT64_MIN, while overflow of a double fails.
TEST(Dialect, ArithmeticKeepsItsTypesAndFailsClearly) {
  EXPECT_EQ(Eval("kw + 1").integer, 1204);
  EXPECT_EQ(Eval("kw + 1").kind, ValueKind::kInteger);
  EXPECT_DOUBLE_EQ(Eval("7 / 2").number, 3.5);
  EXPECT_EQ(Eval("-7 % 3").integer, 2);
  EXPECT_DOUBLE_EQ(Eval("1.5 * 2").number, 3.0);
  EXPECT_DOUBLE_EQ(Eval("9223372036854775807 + 1").number, 9223372036854775808.0);
  EXPECT_EQ(Eval("-(-9223372036854775807 - 1)").kind, ValueKind::kNumeric);
  EXPECT_EQ(Failure("1/0"), "Division by zero.");
  EXPECT_EQ(Failure("kw % 0"), "Division by zero.");
  EXPECT_EQ(Failure("'a' + 1"), "Operator/operand type mismatch.");
  EXPECT_EQ(Failure("flag + 1"), "Operator/operand type mismatch.");
  EXPECT_EQ(Failure("not kw"), "Operator/operand type mismatch.");
  EXPECT_EQ(Failure("kw and .T."), "Operator/operand type mismatch.");
  EXPECT_EQ(Failure("1e308 * 10"), "Numeric overflow. Data was lost.");
}

// A long chain of texts is built in place: the row's scratch holds about the result, not
// every partial text of the chain (which would grow with the square of its length).
TEST(Dialect, TextChainsHoldMemoryInProportionToTheirResult) {
  struct Case {
    const char* name;
    std::string first;  // the first term, then `terms` - 1 of (op, term) pairs alternating
    std::string op;
    std::string term;
    std::string expected_piece;  // the result is the first term's text, then these
  };
  const Case cases[] = {
      {"fields", "fiol", "+", "fiol", std::string(40, ' ')},
      {"literals after a field", "tim", "+", "'ab'", "ab"},
      {"trailing blanks moved", "'x  '", "-", "ist_zap", "12"},
  };
  // With 2000 terms, building every partial text would hold about 40 * 2000 * 2001 / 2, roughly 80
  // million bytes, for the fields case, far above the bound checked below.
  constexpr int kTerms = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.first;
    // Builds a flat chain like "fiol+fiol+..." with 1999 operators, which the parser and evaluator
    // must handle as one long expression.
    for (int i = 1; i < kTerms; ++i) text += c.op + c.term;
    Row row;
    ExprPtr expr = ParseExpression(text);
    Bind(*expr, BindScope{"m2401", "", &row.fields, kNow});
    Scratch scratch;
    EvalContext context{&row, &scratch, kNow};
    const Datum result = Evaluate(*expr, context);
    ASSERT_TRUE(result.is_text());
    std::string expected;
    if (c.op == "-") {
      // Each step moves the blanks gathered so far to the end: 'x', every piece, then the
      // blanks of the first term and of every piece.
      expected = "x";
      for (int i = 1; i < kTerms; ++i) expected += c.expected_piece;
      // 'x  ' gives 2 blanks and each '12        ' gives 8, so the length is 1 + 2*1999 + 2 +
      // 8*1999 = 19993, the same as 3 + 10*1999.
      expected += std::string(2 + 8 * (kTerms - 1), ' ');
    } else {
      // The first term's own text: 40 blanks for fiol, "08:30" for tim.
      expected = Eval(c.first).text;
      for (int i = 1; i < kTerms; ++i) expected += c.expected_piece;
    }
    EXPECT_EQ(std::string(result.text), expected);
    // For the fields case the result is 80000 bytes, so scratch may hold up to 4*80000 + 4096 =
    // 324096 bytes.
    EXPECT_LE(scratch.HeldBytes(), 4 * expected.size() + 4096);
  }
}

}  // namespace
}  // namespace vel::db::sql
