/*
 * Compiles a tag expression in three passes. Prepare rewrites the parsed tree toward the desk
 * engine's reading and notes the first construct that is not exact. Bind resolves names against
 * the table's fields plus one extra logical field standing for DELETED(). KindInference then
 * infers the result kind. Evaluation feeds one raw record through a TableRow kept between calls
 * and an IndexRow that answers the extra field.
 */
#include "database/cdx/key_expression.h"

#include <memory>

#include "core/error.h"
#include "database/sql/binder.h"
#include "database/sql/evaluator.h"
#include "database/sql/functions.h"
#include "database/sql/parser.h"
#include "database/sql/table_row.h"

namespace vel::db::cdx {

namespace {

using sql::Expr;
using sql::ExprKind;
using sql::Function;

// DELETED() becomes a field one past the table's own, which the row below answers.
constexpr std::string_view kDeletedField =
    "\x01"
    "DELETED";

// True for 4 to 7 letters that, ignoring ASCII case, begin DELETED: "dele" and "Deleted" match,
// but "del" and "DELETEDX" do not.
bool AbbreviatesDeleted(std::string_view name) {
  constexpr std::string_view kFull = "DELETED";
  if (name.size() < 4 || name.size() > kFull.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
    if (c != kFull[i]) return false;
  }
  return true;
}

// Works by name lookup, so it can run before binding. Nullable fields are left out, so only
// non-nullable date and datetime fields get the blank-date rewrite below.
bool IsDateField(const Expr& e, const std::vector<FieldDescriptor>& fields) {
  if (e.kind != ExprKind::kField || !e.qualifier.empty()) return false;
  const int index = sql::FindFieldIndex(fields, e.name);
  if (index < 0) return false;
  const FieldDescriptor& f = fields[static_cast<std::size_t>(index)];
  return (f.type == FieldType::kDate || f.type == FieldType::kDateTime) && !f.nullable;
}

// Rewrites what the desk engine reads differently from the SQL dialect; records the first
// function the engine cannot compute exactly in `problem`.
void Prepare(sql::ExprPtr& e, const std::vector<FieldDescriptor>& fields, std::string& problem) {
  // Operands are prepared first, so a replaced child is already in place when its parent is looked
  // at.
  for (auto& operand : e->operands) Prepare(operand, fields, problem);
  // Only a name longer than ten letters that matches no field, but whose first ten letters do, is
  // cut down; for example PATIENT_NAME_LONG becomes PATIENT_NA.
  if (e->kind == ExprKind::kField && e->qualifier.empty() && e->name.size() > 10 &&
      sql::FindFieldIndex(fields, e->name) < 0 &&
      sql::FindFieldIndex(fields, e->name.substr(0, 10)) >= 0) {
    // A table of a database container: its tags name fields by the container's long names.
    // The first ten letters are only a guess at the field, good enough to read the keys.
    if (problem.empty()) problem = "it names the field " + e->name + " by a long name";
    e->name.resize(10);
    return;
  }
  if (e->kind != ExprKind::kCall) return;
  if (e->operands.empty() && AbbreviatesDeleted(e->name)) {
    e->kind = ExprKind::kField;
    e->name = std::string(kDeletedField);
    return;
  }
  const sql::FunctionInfo* info = sql::FindFunction(e->name);
  if (info == nullptr) return;  // binding names it
  switch (info->id) {
    case Function::kDate:
    case Function::kDateTime:
    case Function::kVal:
      if (problem.empty()) problem = "it uses " + std::string(info->name) + "()";
      return;
    case Function::kDtoc:
      // Only the operand count is looked at here. One or three operands record the problem, and
      // the blank-date wrap below applies in either case.
      if (e->operands.size() != 2 && problem.empty()) {
        problem = "DTOC() without 1 depends on the date format";
      }
      [[fallthrough]];
    case Function::kDtos:
      // The desk engine's blank date gives eight blanks where the dialect's null gives null.
      if (!e->operands.empty() && IsDateField(*e->operands[0], fields)) {
        auto blanks = std::make_unique<Expr>();
        blanks->kind = ExprKind::kConstant;
        blanks->constant = Value::Character(std::string(8, ' '));
        auto nvl = std::make_unique<Expr>();
        nvl->kind = ExprKind::kCall;
        nvl->name = "NVL";
        nvl->operands.push_back(std::move(e));
        nvl->operands.push_back(std::move(blanks));
        e = std::move(nvl);
      }
      return;
    default:
      return;
  }
}

// Maps a field type to the kind its column yields. Memo, binary and any other type set the problem
// naming the field and give no kind.
std::optional<ValueKind> KindOfField(const FieldDescriptor& f, std::string& problem) {
  switch (f.type) {
    case FieldType::kCharacter:
    case FieldType::kVarchar:
      return ValueKind::kCharacter;
    case FieldType::kNumeric:
    case FieldType::kFloat:
    case FieldType::kDouble:
      return ValueKind::kNumeric;
    case FieldType::kInteger:
      return ValueKind::kInteger;
    case FieldType::kCurrency:
      return ValueKind::kCurrency;
    case FieldType::kDate:
      return ValueKind::kDate;
    case FieldType::kDateTime:
      return ValueKind::kDateTime;
    case FieldType::kLogical:
      return ValueKind::kLogical;
    default:
      problem = "it reads the memo or binary field " + f.name;
      return std::nullopt;
  }
}

// Walks a bound tree and returns each node's value kind, or nullopt once a part cannot be typed or
// is not exact.
class KindInference {
 public:
  KindInference(const std::vector<FieldDescriptor>& fields, std::string& problem)
      : fields_(fields), problem_(problem) {}

  std::optional<ValueKind> Of(const Expr& e) {
    switch (e.kind) {
      case ExprKind::kConstant:
        return e.constant.kind;
      case ExprKind::kField:
        // The index one past the real fields is the DELETED() field appended for binding, which is
        // logical.
        if (e.index == static_cast<int>(fields_.size())) return ValueKind::kLogical;
        return KindOfField(fields_[static_cast<std::size_t>(e.index)], problem_);
      case ExprKind::kCall:
        return Call(e);
      case ExprKind::kNegate:
        return Numeric(e);
      case ExprKind::kNot:
      case ExprKind::kAnd:
      case ExprKind::kOr:
        for (const auto& o : e.operands) {
          if (Of(*o) != ValueKind::kLogical) return Fail("it combines values that are not logical");
        }
        return ValueKind::kLogical;
      case ExprKind::kArithmetic:
        return Arithmetic(e);
      case ExprKind::kCompare: {
        if (e.compare == sql::CompareOp::kContainedIn) return Fail("it uses $");
        const auto a = Of(*e.operands[0]);
        const auto b = Of(*e.operands[1]);
        if (!a || !b) return std::nullopt;
        // Only numbers, dates and logicals may be compared; one text side is enough to refuse, as
        // in NAME = "A".
        if (*a == ValueKind::kCharacter || *b == ValueKind::kCharacter) {
          return Fail("it compares texts, which depends on the desk program's settings");
        }
        return ValueKind::kLogical;
      }
      default:
        return Fail("it uses an operator of SQL only");
    }
  }

 private:
  // Keeps only the earliest reason found, so later failures up the tree do not replace it.
  std::optional<ValueKind> Fail(const std::string& why) {
    if (problem_.empty()) problem_ = why;
    return std::nullopt;
  }

  // Every operand must be numeric or integer; the result is always kNumeric, even for two
  // integers.
  std::optional<ValueKind> Numeric(const Expr& e) {
    for (const auto& o : e.operands) {
      const auto k = Of(*o);
      if (k != ValueKind::kNumeric && k != ValueKind::kInteger) {
        return Fail("it computes with values that are not numbers");
      }
    }
    return ValueKind::kNumeric;
  }

  // The first operand's kind picks the rule. Texts may only be joined with +. Dates may only move
  // by adding or subtracting numbers, so DATE_F + 30 keeps the date kind. Anything else must be
  // all numbers.
  std::optional<ValueKind> Arithmetic(const Expr& e) {
    std::vector<std::optional<ValueKind>> kinds;
    for (const auto& o : e.operands) kinds.push_back(Of(*o));
    for (const auto& k : kinds) {
      if (!k) return std::nullopt;
    }
    if (*kinds[0] == ValueKind::kCharacter) {
      for (std::size_t i = 0; i < e.ops.size(); ++i) {
        if (e.ops[i] != sql::ArithmeticOp::kAdd || *kinds[i + 1] != ValueKind::kCharacter) {
          return Fail("it joins texts other than with +");
        }
      }
      return ValueKind::kCharacter;
    }
    if (*kinds[0] == ValueKind::kDate || *kinds[0] == ValueKind::kDateTime) {
      for (std::size_t i = 0; i < e.ops.size(); ++i) {
        const bool number =
            *kinds[i + 1] == ValueKind::kNumeric || *kinds[i + 1] == ValueKind::kInteger;
        if (!number ||
            (e.ops[i] != sql::ArithmeticOp::kAdd && e.ops[i] != sql::ArithmeticOp::kSubtract)) {
          return Fail("it computes with dates other than by adding days");
        }
      }
      return kinds[0];
    }
    return Numeric(e);
  }

  std::optional<ValueKind> Call(const Expr& e) {
    const auto id = static_cast<Function>(e.index);
    std::vector<std::optional<ValueKind>> kinds;
    for (const auto& o : e.operands) kinds.push_back(Of(*o));
    for (const auto& k : kinds) {
      if (!k) return std::nullopt;
    }
    switch (id) {
      case Function::kDtos:
      case Function::kDtoc:
      case Function::kStr:
      case Function::kUpper:
      case Function::kLower:
      case Function::kSubstr:
      case Function::kLeft:
      case Function::kRight:
      case Function::kTrim:
      case Function::kRtrim:
      case Function::kLtrim:
      case Function::kAlltrim:
        return ValueKind::kCharacter;
      case Function::kEmpty:
      case Function::kIsNull:
        return ValueKind::kLogical;
      case Function::kLen:
      case Function::kYear:
      case Function::kMonth:
      case Function::kDay:
        return ValueKind::kNumeric;
      case Function::kNvl:
        // NVL takes the first argument's kind unless that is the null constant, so NVL(DTOS(d),
        // blanks) is character.
        return kinds[0] == ValueKind::kNull ? kinds[1] : kinds[0];
      case Function::kIif:
        // Both branches must share a kind, which becomes the result; for example IIF(x, 1, 2) is
        // numeric.
        if (kinds[1] != kinds[2]) return Fail("its IIF() branches differ in type");
        return kinds[1];
      default:
        return Fail("it uses " + std::string(sql::InfoOf(id).name) + "()");
    }
  }

  const std::vector<FieldDescriptor>& fields_;
  std::string& problem_;
};

// Presents a table row plus the extra DELETED() field. Index field_count_ gives the record's
// deleted flag, and every other index goes to the TableRow.
class IndexRow final : public sql::RowAccessor {
 public:
  IndexRow(sql::TableRow& row, bool deleted, std::size_t field_count)
      : row_(row), deleted_(deleted), field_count_(field_count) {}
  sql::Datum Field(std::size_t index, sql::Scratch& scratch) override {
    if (index == field_count_) return sql::Datum::Logical(deleted_);
    return row_.Field(index, scratch);
  }

 private:
  sql::TableRow& row_;
  bool deleted_;
  std::size_t field_count_;
};

}  // namespace

KeyExpression::KeyExpression(std::string_view text, const std::vector<FieldDescriptor>& fields)
    : text_(text), field_count_(fields.size()) {
  try {
    sql::ExprPtr expr = sql::ParseExpression(text);
    std::string problem;
    Prepare(expr, fields, problem);
    // The copy places the DELETED() field last, so its index equals fields.size(), which
    // KindInference and IndexRow rely on.
    std::vector<FieldDescriptor> scope_fields = fields;
    FieldDescriptor deleted;
    deleted.name = std::string(kDeletedField);
    deleted.type = FieldType::kLogical;
    scope_fields.push_back(deleted);
    sql::BindScope scope;
    scope.fields = &scope_fields;
    sql::Bind(*expr, scope);
    // Recorded only for a real table field; a key of just DELETED() is not a bare field.
    if (expr->kind == ExprKind::kField && expr->index < static_cast<int>(fields.size())) {
      bare_field_ = expr->index;
    }
    kind_ = KindInference(fields, problem).Of(*expr);
    if (!kind_ && problem.empty()) problem = "its type cannot be told";
    problem_ = problem;
    expr_ = std::move(expr);
  } catch (const Error& e) {
    problem_ = "the engine cannot compile it (" + std::string(e.what()) + ")";
  }
}

sql::Datum KeyExpression::Evaluate(Table& table, std::span<const std::byte> record,
                                   sql::Scratch& scratch) const {
  if (!expr_) throw Error("The expression '" + text_ + "' cannot be evaluated.");
  // The TableRow is rebuilt only when the table differs from the last call, so building a whole
  // index makes just one.
  if (!row_ || row_table_ != &table) {
    row_ = std::make_unique<sql::TableRow>(table);
    row_table_ = &table;
  }
  row_->SetRecord(record);
  // The deleted flag comes from the raw record itself, so DELETED() follows the bytes being keyed.
  IndexRow row(*row_, table.IsDeleted(record), field_count_);
  sql::EvalContext context;
  context.row = &row;
  context.scratch = &scratch;
  return sql::Evaluate(*expr_, context);
}

}  // namespace vel::db::cdx
