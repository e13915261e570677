// QuoteLiteral: whatever the bytes, the literal evaluates back to exactly them, through the
// real parser and evaluator, both alone and compared with a field inside a statement.
#include "database/quote.h"

#include <gtest/gtest.h>

#include <random>

#include "database/sql/binder.h"
#include "database/sql/evaluator.h"
#include "database/sql/executor.h"
#include "database/sql/parser.h"
#include "database/table_fixture.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace vel::db {
namespace {

std::string Evaluated(const std::string& literal) {
  sql::ExprPtr expr = sql::ParseExpression(literal);
  const std::vector<FieldDescriptor> no_fields;
  sql::Bind(*expr, sql::BindScope{"t", "", &no_fields, DateTime{}});
  sql::Scratch scratch;
  sql::EvalContext context{nullptr, &scratch, DateTime{}};
  const sql::Datum d = sql::Evaluate(*expr, context);
  EXPECT_EQ(d.kind, ValueKind::kCharacter) << literal;
  return std::string(d.text);
}

TEST(QuoteLiteral, ChoosesTheSimplestEnclosingDelimiters) {
  EXPECT_EQ(QuoteLiteral(""), "''");
  EXPECT_EQ(QuoteLiteral("abc"), "'abc'");
  EXPECT_EQ(QuoteLiteral("O'Brien"), "\"O'Brien\"");
  EXPECT_EQ(QuoteLiteral("'\""), "['\"]");
  // Each piece runs as far as one of the three delimiters allows.
  EXPECT_EQ(QuoteLiteral("a'b\"c]d"), "[a'b\"c]+']d'");
  EXPECT_EQ(Evaluated(QuoteLiteral("a'b\"c]d")), "a'b\"c]d");
  EXPECT_EQ(QuoteLiteral("]'\"]"), "\"]'\"+'\"]'");
}

TEST(QuoteLiteral, EveryByteStringComesBackExactly) {
  std::mt19937 random(20261208);
  // Mostly the delimiters themselves, NUL, line breaks and bytes above 127.
  const std::string alphabet = std::string("'\"[]+ \0\r\n\x7f\x80\xff\xa8\xb8", 14) + "aZ9%_";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> any_byte(0, 255);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const std::size_t n = length(random);
    for (std::size_t i = 0; i < n; ++i) {
      bytes += round % 3 == 0 ? static_cast<char>(any_byte(random)) : alphabet[pick(random)];
    }
    const std::string literal = QuoteLiteral(bytes);
    ASSERT_EQ(Evaluated(literal), bytes) << literal;
  }
  // A long text of alternating delimiters becomes a long chain, still evaluated flat.
  std::string worst;
  for (int i = 0; i < 30000; ++i) worst += "'\"]"[i % 3];
  EXPECT_EQ(Evaluated(QuoteLiteral(worst)), worst);
}

TEST(QuoteLiteral, QuotedValuesFindTheirRecordsInStatements) {
  vel::testing::TempDir dir;
  vel::testing::FakeClock clock;
  const std::vector<std::string> names = {
      "O'Brien", "say \"hi\"", "[x]", "a'b\"c]d", std::string("nul\0byte", 8), "\xc8\xe2\xe0\xed"};
  std::vector<std::vector<Value>> rows;
  for (const auto& name : names) rows.push_back({testing::C(name)});
  testing::WriteTable(dir.str(), "p", {{"FIOL", FieldType::kCharacter, 20}}, rows);
  sql::ExecuteOptions options;
  options.open = [&](std::string_view name, bool writable) {
    return OpenTable(dir.str(), name, writable, &clock);
  };
  for (const auto& name : names) {
    const std::string statement = "select fiol from p where fiol=" + QuoteLiteral(name);
    sql::Outcome outcome = sql::Execute(statement, options);
    ASSERT_EQ(outcome.rows->row_count(), 1u) << statement;
    EXPECT_EQ(outcome.rows->value(0, 0).text.substr(0, name.size()), name);
  }
}

}  // namespace
}  // namespace vel::db
