// Statements parse into the tree the engine runs; malformed ones fail as syntax errors.
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "database/sql/parser.h"

namespace vel::db::sql {
namespace {

// Runs Parse and returns the message of the Error it throws, or "(no failure)" when the statement
// parses, so tests can compare message text directly. An exception of any other type is not caught
// here and fails the test.
std::string Failure(std::string_view statement) {
  try {
    Parse(statement);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no failure)";
}

// Keywords appear in mixed case, and the statement ends with a semicolon, so both are accepted
// here. An alias can come after AS ("key") or bare ("kw k"), and the table alias "t" follows the
// name without AS. ORDER BY takes a position (2) as well as a field name.
TEST(Parser, SelectWithItemsAliasesWhereAndOrder) {
  const Statement s = Parse(
      "select dat, DTOC(dat,1)+tim AS key, kw k FROM m2401 t where kw>1 ORDER by 2 desc, kw ASC;");
  EXPECT_EQ(s.kind, StatementKind::kSelect);
  EXPECT_EQ(s.table.name, "m2401");
  EXPECT_EQ(s.table.alias, "t");
  ASSERT_EQ(s.items.size(), 3u);
  EXPECT_EQ(s.items[0].expr->kind, ExprKind::kField);
  EXPECT_EQ(s.items[1].alias, "key");
  // DTOC(dat,1)+tim is a call joined to a field by +, so the top node of the item is arithmetic.
  EXPECT_EQ(s.items[1].expr->kind, ExprKind::kArithmetic);
  EXPECT_EQ(s.items[2].alias, "k");
  ASSERT_TRUE(s.where);
  EXPECT_EQ(s.where->kind, ExprKind::kCompare);
  ASSERT_EQ(s.order.size(), 2u);
  EXPECT_TRUE(s.order[0].descending);
  EXPECT_FALSE(s.order[1].descending);
}

TEST(Parser, StarUpdateInsertDelete) {
  const Statement select = Parse("SELECT * FROM ci004");
  ASSERT_EQ(select.items.size(), 1u);
  EXPECT_TRUE(select.items[0].star);

  const Statement update =
      Parse("UPDATE m2401 SET fiol='', kl=0, m2401.tel=0 WHERE kw=1203 AND tim='08:30'");
  EXPECT_EQ(update.kind, StatementKind::kUpdate);
  ASSERT_EQ(update.assignments.size(), 3u);
  EXPECT_EQ(update.assignments[2].field, "tel");
  EXPECT_EQ(update.where->kind, ExprKind::kAnd);

  const Statement insert = Parse("insert into c2403 (a, b) values (1, 'x')");
  EXPECT_EQ(insert.kind, StatementKind::kInsert);
  EXPECT_EQ(insert.columns.size(), 2u);
  EXPECT_EQ(insert.values.size(), 2u);

  // A DELETE without WHERE leaves `where` empty, which the test reads as every row.
  const Statement remove = Parse("delete from m2401");
  EXPECT_EQ(remove.kind, StatementKind::kDelete);
  EXPECT_FALSE(remove.where);
}

// 20000 uses of + (or AND) build one node with 20001 operands instead of a tree 20000 levels deep.
// That is why this statement parses while the deep nesting below is refused.
TEST(Parser, ChainsOfOneOperatorStayFlat) {
  std::string text = "select 'a'";
  for (int i = 0; i < 20000; ++i) text += "+'b'";
  text += " from t where x=1";
  for (int i = 0; i < 20000; ++i) text += " and x=1";
  const Statement s = Parse(text);
  EXPECT_EQ(s.items[0].expr->operands.size(), 20001u);
  EXPECT_EQ(s.where->operands.size(), 20001u);
}

TEST(Parser, MalformedStatementsAreSyntaxErrors) {
  // Each text must fail with exactly "Syntax error.". The cases are: empty input, missing clauses
  // or values, trailing words, unterminated quotes and brackets, doubled or misplaced operators,
  // an empty IN list, a malformed number, an unknown character, unsupported or incomplete
  // statements, two statements in one text, a path as table name, and an incomplete date literal.
  for (const char* text : {
           "",
           "select",
           "select from m2401",
           "select dat m2401",
           "select dat from",
           "select dat from m2401 where",
           "select dat from m2401 order kw",
           "select dat from m2401 extra words",
           "select 'unterminated from m2401",
           "select [x from m2401",
           "select dat from m2401 where kw = = 1",
           "select dat from m2401 where kw in ()",
           "select dat from m2401 where kw not 1",
           "select dat from m2401 where kw is 1",
           "select 12abc from t",
           "select @ from t",
           "update m2401 fiol=''",
           "update m2401 set fiol",
           "insert m2401 values (1)",
           "insert into m2401 values 1",
           "delete m2401",
           "drop table m2401",
           "select {^2026-1} from t",
           "select a from t; select b from t",
           "select a from ../etc/passwd",
       }) {
    // Streaming `text` names the statement that failed differently.
    EXPECT_EQ(Failure(text), "Syntax error.") << text;
  }
}

// Each input nests deeper than the parser allows: 100000 parentheses, 100000 unary minus signs, =
// chained 1000 times, and 100000 '!' before .T.. All must give "Expression is too complex." rather
// than exhaust the stack. Unlike the + and AND chains above, a chain of = is refused.
TEST(Parser, DeepNestingIsRefusedNotOverflowed) {
  std::string text = "select ";
  for (int i = 0; i < 100000; ++i) text += "(";
  text += "1";
  for (int i = 0; i < 100000; ++i) text += ")";
  text += " from t";
  EXPECT_EQ(Failure(text), "Expression is too complex.");
  EXPECT_EQ(Failure("select " + std::string(100000, '-') + "1 from t"),
            "Expression is too complex.");
  std::string compare = "select a from t where a";
  for (int i = 0; i < 1000; ++i) compare += " = a";
  EXPECT_EQ(Failure(compare), "Expression is too complex.");
  EXPECT_EQ(Failure("select " + std::string(100000, '!') + ".T. from t"),
            "Expression is too complex.");
}

// Each quote style ('', "", []) may contain the other quote characters unchanged. 12 is an
// integer, while 1.5, .5 and 1e3 are numeric. .T. and .f. are logical in either case. .NULL., NULL
// and the empty date {} all give null.
TEST(Parser, LiteralsOfEveryKind) {
  const Statement s = Parse(
      "select 'a\"b', \"a'b\", [a'\"b], 12, 1.5, .5, 1e3, .T., .f., .NULL., NULL, {^2026-12-08}, "
      "{^2026-12-08 10:30:15}, {} from t");
  ASSERT_EQ(s.items.size(), 14u);
  EXPECT_EQ(s.items[0].expr->constant.text, "a\"b");
  EXPECT_EQ(s.items[1].expr->constant.text, "a'b");
  EXPECT_EQ(s.items[2].expr->constant.text, "a'\"b");
  EXPECT_EQ(s.items[3].expr->constant.kind, ValueKind::kInteger);
  EXPECT_EQ(s.items[4].expr->constant.kind, ValueKind::kNumeric);
  EXPECT_DOUBLE_EQ(s.items[5].expr->constant.number, 0.5);
  EXPECT_DOUBLE_EQ(s.items[6].expr->constant.number, 1000);
  EXPECT_TRUE(s.items[7].expr->constant.logical);
  EXPECT_FALSE(s.items[8].expr->constant.logical);
  EXPECT_TRUE(s.items[9].expr->constant.is_null());
  EXPECT_TRUE(s.items[10].expr->constant.is_null());
  EXPECT_EQ(s.items[11].expr->constant.kind, ValueKind::kDate);
  EXPECT_EQ(s.items[12].expr->constant.date_time(),
            DateTime::FromParts({2026, 12, 8}, {10, 30, 15, 0}));
  EXPECT_TRUE(s.items[13].expr->constant.is_null());
  // The length 22 is passed explicitly so the embedded NUL does not end the string. The literal
  // must keep its six bytes (a, NUL, 0xFF, CR, LF, b) unchanged.
  const std::string bytes("select 'a\0\xff\r\nb' from t", 22);
  EXPECT_EQ(Parse(bytes).items[0].expr->constant.text, std::string("a\0\xff\r\nb", 6));
}

}  // namespace
}  // namespace vel::db::sql
