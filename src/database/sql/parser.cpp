/*
 * Turns statement text into a Statement tree by recursive descent over the tokens that Tokenize
 * returns. Parser keeps a cursor pos_ into tokens_ and a depth_ counter. Expressions, prefix
 * operators, calls and chained comparisons each raise depth_ through a Nesting guard, so deep
 * input fails with kTooComplex once kMaxDepth is reached. Precedence runs from Or through And,
 * Not, Comparison, Additive, Multiplicative and Unary down to Primary. Parse and ParseExpression
 * each build a fresh Parser, and both go through Finish, which fails unless every token has been
 * consumed.
 */
#include "database/sql/parser.h"

#include <charconv>
#include <cmath>

#include "database/sql/errors.h"
#include "database/sql/lexer.h"

namespace vel::db::sql {

namespace {

// Deeper nesting than this is refused, which bounds the recursion of parsing and evaluation.
constexpr int kMaxDepth = 100;

// Words that Name() refuses as identifiers and that are never taken as an implicit alias, so "FROM
// t WHERE" does not read WHERE as the alias of t.
constexpr std::string_view kReserved[] = {
    "SELECT", "FROM",   "WHERE", "ORDER",  "BY",      "AS",     "ASC",    "DESC",
    "AND",    "OR",     "NOT",   "LIKE",   "BETWEEN", "IN",     "IS",     "NULL",
    "SET",    "VALUES", "INTO",  "ESCAPE", "UPDATE",  "INSERT", "DELETE",
};

bool IsReserved(std::string_view name) {
  for (std::string_view word : kReserved) {
    if (NameIs(name, word)) return true;
  }
  return false;
}

// Digit-only text that fits std::int64_t becomes an Integer, for example "12" gives Integer 12.
// Digits too large for int64 fail from_chars and fall through to double parsing, so
// "99999999999999999999" becomes Numeric 1e20. Any text with a '.' or other non-digit goes
// straight to the double path.
Value NumberValue(const std::string& text) {
  bool integral = true;
  for (char c : text) {
    if (c < '0' || c > '9') integral = false;
  }
  if (integral) {
    std::int64_t n = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), n);
    if (result.ec == std::errc{} && result.ptr == text.data() + text.size()) {
      return Value::Integer(n);
    }
  }
  std::string digits = text;
  // ".5" is read as "0.5".
  if (!digits.empty() && digits.front() == '.') digits.insert(digits.begin(), '0');
  double d = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), d);
  // The whole text must convert and the result must be finite, so "1e999" fails with
  // kNumericOverflow.
  if (result.ptr != digits.data() + digits.size() || !std::isfinite(d)) {
    Fail(kNumericOverflow);
  }
  return Value::Numeric(d);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : tokens_(Tokenize(text)) {}

  Statement Statement_() {
    Statement statement;
    if (Keyword("SELECT")) {
      statement.kind = StatementKind::kSelect;
      SelectBody(statement);
    } else if (Keyword("UPDATE")) {
      statement.kind = StatementKind::kUpdate;
      UpdateBody(statement);
    } else if (Keyword("INSERT")) {
      statement.kind = StatementKind::kInsert;
      InsertBody(statement);
    } else if (Keyword("DELETE")) {
      statement.kind = StatementKind::kDelete;
      ExpectKeyword("FROM");
      statement.table = Table();
      if (Keyword("WHERE")) statement.where = Expression();
    } else {
      Fail(kSyntaxError);
    }
    Finish();
    return statement;
  }

  ExprPtr LoneExpression() {
    ExprPtr expr = Expression();
    Finish();
    return expr;
  }

 private:
  // An index past the end yields the last token, so lookahead near the end of input is harmless.
  // This relies on tokens_ being non-empty.
  const Token& Peek(std::size_t ahead = 0) const {
    const std::size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  const Token& Take() {
    const Token& token = Peek();
    // The cursor never moves past the last token, so repeated Take at the end keeps returning that
    // token.
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return token;
  }
  bool IsKeyword(std::string_view word, std::size_t ahead = 0) const {
    return Peek(ahead).kind == TokenKind::kName && NameIs(Peek(ahead).text, word);
  }
  bool Keyword(std::string_view word) {
    if (!IsKeyword(word)) return false;
    Take();
    return true;
  }
  void ExpectKeyword(std::string_view word) {
    if (!Keyword(word)) Fail(kSyntaxError);
  }
  bool IsSymbol(std::string_view symbol) const {
    return Peek().kind == TokenKind::kSymbol && Peek().text == symbol;
  }
  bool Symbol(std::string_view symbol) {
    if (!IsSymbol(symbol)) return false;
    Take();
    return true;
  }
  void ExpectSymbol(std::string_view symbol) {
    if (!Symbol(symbol)) Fail(kSyntaxError);
  }
  std::string Name() {
    if (Peek().kind != TokenKind::kName || IsReserved(Peek().text)) Fail(kSyntaxError);
    return Take().text;
  }
  // The ';' is optional, but nothing may follow it.
  void Finish() {
    Symbol(";");
    if (Peek().kind != TokenKind::kEnd) Fail(kSyntaxError);
  }

  // A name optionally qualified by the table: m2401.kl
  std::string FieldName() {
    std::string name = Name();
    if (Symbol(".")) name = Name();
    return name;
  }

  // An alias may follow with or without AS. A bare alias is taken only when the next token is a
  // non-reserved name.
  TableRef Table() {
    TableRef table;
    table.name = Name();
    if (Keyword("AS")) {
      table.alias = Name();
    } else if (Peek().kind == TokenKind::kName && !IsReserved(Peek().text)) {
      table.alias = Take().text;
    }
    return table;
  }

  void SelectBody(Statement& statement) {
    do {
      SelectItem item;
      if (Symbol("*")) {
        item.star = true;
      } else {
        item.expr = Expression();
        if (Keyword("AS")) {
          item.alias = Name();
        } else if (Peek().kind == TokenKind::kName && !IsReserved(Peek().text)) {
          item.alias = Take().text;
        }
      }
      statement.items.push_back(std::move(item));
    } while (Symbol(","));
    ExpectKeyword("FROM");
    statement.table = Table();
    if (Keyword("WHERE")) statement.where = Expression();
    if (Keyword("ORDER")) {
      ExpectKeyword("BY");
      do {
        OrderItem item;
        item.expr = Expression();
        if (Keyword("DESC")) {
          item.descending = true;
        } else {
          // ASC is optional and changes nothing; it is consumed only so the item list can
          // continue.
          Keyword("ASC");
        }
        statement.order.push_back(std::move(item));
      } while (Symbol(","));
    }
  }

  void UpdateBody(Statement& statement) {
    statement.table = Table();
    ExpectKeyword("SET");
    do {
      Assignment assignment;
      assignment.field = FieldName();
      ExpectSymbol("=");
      assignment.value = Expression();
      statement.assignments.push_back(std::move(assignment));
    } while (Symbol(","));
    if (Keyword("WHERE")) statement.where = Expression();
  }

  void InsertBody(Statement& statement) {
    ExpectKeyword("INTO");
    // INSERT takes a plain table name with no alias. The column list is optional.
    statement.table.name = Name();
    if (Symbol("(")) {
      do {
        statement.columns.push_back(FieldName());
      } while (Symbol(","));
      ExpectSymbol(")");
    }
    ExpectKeyword("VALUES");
    ExpectSymbol("(");
    do {
      statement.values.push_back(Expression());
    } while (Symbol(","));
    ExpectSymbol(")");
  }

  // Counts nesting while an expression is parsed inside another.
  class Nesting {
   public:
    // The check comes before the increment, so depth_ never exceeds kMaxDepth. The destructor
    // undoes the count on every exit from the guarded scope.
    explicit Nesting(int& depth) : depth_(depth) {
      if (depth_ >= kMaxDepth) Fail(kTooComplex);
      ++depth_;
    }
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    int& depth_;
  };

  static ExprPtr Node(ExprKind kind, std::size_t position) {
    auto expr = std::make_unique<Expr>();
    expr->kind = kind;
    expr->position = position;
    return expr;
  }

  ExprPtr Expression() {
    Nesting nesting(depth_);
    return Or();
  }

  // "a OR b OR c" becomes one kOr node with three operands instead of nested pairs. A single
  // operand is returned unwrapped. The node takes the position of its first operand.
  ExprPtr Or() {
    ExprPtr first = And();
    if (!IsKeyword("OR")) return first;
    ExprPtr node = Node(ExprKind::kOr, first->position);
    node->operands.push_back(std::move(first));
    while (Keyword("OR")) node->operands.push_back(And());
    return node;
  }

  ExprPtr And() {
    ExprPtr first = Not();
    if (!IsKeyword("AND")) return first;
    ExprPtr node = Node(ExprKind::kAnd, first->position);
    node->operands.push_back(std::move(first));
    while (Keyword("AND")) node->operands.push_back(Not());
    return node;
  }

  ExprPtr Not() {
    const std::size_t position = Peek().position;
    // "!" is a synonym of NOT. Each prefix costs one nesting level, so a long run of NOTs hits
    // kTooComplex.
    if (Keyword("NOT") || Symbol("!")) {
      Nesting nesting(depth_);
      ExprPtr node = Node(ExprKind::kNot, position);
      node->operands.push_back(Not());
      return node;
    }
    return Comparison();
  }

  // Several spellings map to one operator: "<>", "!=" and "#" are all not-equal, and ">=" and "=>"
  // are both greater-or-equal. "==" stays a separate exact-equal operator, and "$" is
  // contained-in. Any other symbol, or any non-symbol token, returns false and leaves op unset.
  static bool CompareSymbol(const Token& token, CompareOp& op) {
    if (token.kind != TokenKind::kSymbol) return false;
    const std::string& s = token.text;
    if (s == "=") {
      op = CompareOp::kEqual;
    } else if (s == "==") {
      op = CompareOp::kExactEqual;
    } else if (s == "<>" || s == "!=" || s == "#") {
      op = CompareOp::kNotEqual;
    } else if (s == "<") {
      op = CompareOp::kLess;
    } else if (s == "<=") {
      op = CompareOp::kLessEqual;
    } else if (s == ">") {
      op = CompareOp::kGreater;
    } else if (s == ">=" || s == "=>") {
      op = CompareOp::kGreaterEqual;
    } else if (s == "$") {
      op = CompareOp::kContainedIn;
    } else {
      return false;
    }
    return true;
  }

  // Comparisons chain left-associatively, so "a = b = c" parses as (a = b) = c. Each link pushes a
  // Nesting kept in `chained` until the function returns, so a long chain counts toward kMaxDepth
  // like nested parentheses would.
  ExprPtr Comparison() {
    ExprPtr left = Additive();
    // Each comparison applied to the result of another nests one level deeper.
    std::vector<std::unique_ptr<Nesting>> chained;
    while (true) {
      const std::size_t position = left->position;
      CompareOp op;
      bool negated = false;
      ExprPtr node;
      if (CompareSymbol(Peek(), op)) {
        Take();
        node = Node(ExprKind::kCompare, position);
        node->compare = op;
        node->operands.push_back(std::move(left));
        node->operands.push_back(Additive());
      } else if (IsKeyword("IS")) {
        Take();
        node = Node(ExprKind::kIsNull, position);
        node->negated = Keyword("NOT");
        ExpectKeyword("NULL");
        node->operands.push_back(std::move(left));
      } else {
        // NOT is taken here only when LIKE, BETWEEN or IN follows. Otherwise it is left in place
        // for the caller.
        if (IsKeyword("NOT") &&
            (IsKeyword("LIKE", 1) || IsKeyword("BETWEEN", 1) || IsKeyword("IN", 1))) {
          Take();
          negated = true;
        }
        if (Keyword("LIKE")) {
          node = Node(ExprKind::kLike, position);
          node->operands.push_back(std::move(left));
          node->operands.push_back(Additive());
          // An ESCAPE clause becomes a third operand.
          if (Keyword("ESCAPE")) node->operands.push_back(Additive());
        } else if (Keyword("BETWEEN")) {
          node = Node(ExprKind::kBetween, position);
          node->operands.push_back(std::move(left));
          // The bounds are parsed as Additive, so the AND that separates them is consumed here
          // rather than by And().
          node->operands.push_back(Additive());
          ExpectKeyword("AND");
          node->operands.push_back(Additive());
        } else if (Keyword("IN")) {
          node = Node(ExprKind::kIn, position);
          node->operands.push_back(std::move(left));
          ExpectSymbol("(");
          do {
            // Each IN item is a full expression with its own nesting level.
            node->operands.push_back(Expression());
          } while (Symbol(","));
          ExpectSymbol(")");
        } else {
          if (negated) Fail(kSyntaxError);
          return left;
        }
        node->negated = negated;
      }
      chained.push_back(std::make_unique<Nesting>(depth_));
      left = std::move(node);
    }
  }

  // Additive and Multiplicative share this loop. It builds one kArithmetic node in which ops[i]
  // stands between operands[i] and operands[i+1]. For example, "a - b + c" gives operands [a, b,
  // c] and ops [kSubtract, kAdd]. A lone operand is returned without a node.
  ExprPtr Chain(ExprPtr (Parser::*operand)(), bool additive) {
    ExprPtr first = (this->*operand)();
    ExprPtr node;
    while (true) {
      ArithmeticOp op;
      if (additive && IsSymbol("+")) {
        op = ArithmeticOp::kAdd;
      } else if (additive && IsSymbol("-")) {
        op = ArithmeticOp::kSubtract;
      } else if (!additive && IsSymbol("*")) {
        op = ArithmeticOp::kMultiply;
      } else if (!additive && IsSymbol("/")) {
        op = ArithmeticOp::kDivide;
      } else if (!additive && IsSymbol("%")) {
        op = ArithmeticOp::kModulo;
      } else {
        break;
      }
      Take();
      if (!node) {
        node = Node(ExprKind::kArithmetic, first->position);
        node->operands.push_back(std::move(first));
      }
      node->ops.push_back(op);
      node->operands.push_back((this->*operand)());
    }
    return node ? std::move(node) : std::move(first);
  }

  ExprPtr Additive() { return Chain(&Parser::Multiplicative, true); }
  ExprPtr Multiplicative() { return Chain(&Parser::Unary, false); }

  // Unary minus wraps its operand in kNegate, so "--x" becomes Negate(Negate(x)). Unary plus adds
  // no node but still costs a nesting level.
  ExprPtr Unary() {
    const std::size_t position = Peek().position;
    if (Symbol("-")) {
      Nesting nesting(depth_);
      ExprPtr node = Node(ExprKind::kNegate, position);
      node->operands.push_back(Unary());
      return node;
    }
    if (Symbol("+")) {
      Nesting nesting(depth_);
      return Unary();
    }
    return Primary();
  }

  // The token is taken unconditionally. A parenthesised expression returns its inner tree
  // directly, so no node marks the parentheses.
  ExprPtr Primary() {
    const Token& token = Take();
    ExprPtr node = Node(ExprKind::kConstant, token.position);
    switch (token.kind) {
      case TokenKind::kNumber:
        node->constant = NumberValue(token.text);
        return node;
      case TokenKind::kText:
        node->constant = Value::Character(token.text);
        return node;
      case TokenKind::kDate:
        node->constant = Value::FromDate(token.date);
        return node;
      case TokenKind::kDateTime:
        node->constant = Value::FromDateTime(token.date_time);
        return node;
      case TokenKind::kEmptyDate:
        // The empty date literal yields a null constant.
        node->constant = Value::Null();
        return node;
      case TokenKind::kTrue:
        node->constant = Value::Logical(true);
        return node;
      case TokenKind::kFalse:
        node->constant = Value::Logical(false);
        return node;
      case TokenKind::kSymbol:
        if (token.text == "(") {
          ExprPtr inner = Expression();
          ExpectSymbol(")");
          return inner;
        }
        Fail(kSyntaxError);
      case TokenKind::kName:
        break;
      case TokenKind::kEnd:
        Fail(kSyntaxError);
    }
    if (NameIs(token.text, "NULL")) {
      node->constant = Value::Null();
      return node;
    }
    // A non-reserved name followed by "(" is a call with zero or more arguments. Any other name is
    // a field, and "t.kl" keeps t as the qualifier and kl as the name.
    if (IsReserved(token.text)) Fail(kSyntaxError);
    if (Symbol("(")) {
      Nesting nesting(depth_);
      node->kind = ExprKind::kCall;
      node->name = token.text;
      if (!Symbol(")")) {
        do {
          node->operands.push_back(Expression());
        } while (Symbol(","));
        ExpectSymbol(")");
      }
      return node;
    }
    node->kind = ExprKind::kField;
    node->name = token.text;
    if (Symbol(".")) {
      node->qualifier = node->name;
      node->name = Name();
    }
    return node;
  }

  // pos_ indexes tokens_, and depth_ is the current nesting, which is maintained only through
  // Nesting.
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

Statement Parse(std::string_view statement) { return Parser(statement).Statement_(); }

ExprPtr ParseExpression(std::string_view text) { return Parser(text).LoneExpression(); }

}  // namespace vel::db::sql
