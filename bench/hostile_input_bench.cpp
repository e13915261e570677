// Hostile input that once cost time or memory out of proportion to its size.
//
//   BM_SplitManySeparators  a reply of "S1&nomer" and a million '&' split into its ten fields
//                           (goal: one scan, a few milliseconds; it once stalled 16.6 s)
//   BM_TextChain            one row of `fiol+fiol+...` with 20,000 terms; "held_bytes" is what
//                           the row's scratch holds afterwards (goal: about the 800 KB result,
//                           never the gigabytes of every partial text)
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "database/dbf/table.h"
#include "database/sql/binder.h"
#include "database/sql/evaluator.h"
#include "database/sql/parser.h"
#include "exchange/split_fields.h"

namespace {

using namespace vel::db::sql;

void BM_SplitManySeparators(benchmark::State& state) {
  const std::string reply = "S1&nomer" + std::string(1'000'000, '&');
  for (auto _ : state) {
    std::string text = reply;
    benchmark::DoNotOptimize(vel::SplitFields(text, '&'));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_SplitManySeparators)->Unit(benchmark::kMillisecond);

class OneField final : public RowAccessor {
 public:
  Datum Field(std::size_t, Scratch&) override { return Datum::Text(text_); }

 private:
  std::string text_ = std::string(40, 'f');
};

void BM_TextChain(benchmark::State& state) {
  std::string statement = "fiol";
  for (int i = 1; i < 20'000; ++i) statement += "+fiol";
  vel::db::FieldDescriptor field;
  field.name = "FIOL";
  field.length = 40;
  const std::vector<vel::db::FieldDescriptor> fields{field};
  ExprPtr expr = ParseExpression(statement);
  Bind(*expr, BindScope{"t", "", &fields, {}});
  OneField row;
  Scratch scratch;
  for (auto _ : state) {
    scratch.Reset();
    EvalContext context{&row, &scratch, {}};
    benchmark::DoNotOptimize(Evaluate(*expr, context));
  }
  state.counters["held_bytes"] = static_cast<double>(scratch.HeldBytes());
}
BENCHMARK(BM_TextChain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
