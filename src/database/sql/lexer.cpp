/*
 * Splits a statement into tokens in one left-to-right pass. Run skips blanks, stamps each token
 * with its starting offset and asks Next for the token. Next picks the kind by the first byte, in
 * an order that matters: names, then numbers (including those that begin with a point), then
 * dotted words or a lone point, quoted texts, date literals, two-byte symbols and finally one-byte
 * symbols. A byte that starts none of these, or a malformed number or date, fails the statement. A
 * kEnd token at the text's end closes every successful list.
 */
#include "database/sql/lexer.h"

#include "core/cp1251.h"
#include "database/sql/errors.h"

namespace vel::db::sql {

namespace {

// Names hold the letters of the code page, Cyrillic ones included, as the desk engine's do.
bool IsNameStart(char c) { return cp1251::IsLetter(c) || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  std::vector<Token> Run() {
    std::vector<Token> tokens;
    while (true) {
      while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
      Token token;
      token.position = pos_;
      if (pos_ >= text_.size()) {
        tokens.push_back(std::move(token));
        return tokens;
      }
      Next(token);
      tokens.push_back(std::move(token));
    }
  }

 private:
  char Peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool AtEnd(std::size_t ahead = 0) const { return pos_ + ahead >= text_.size(); }

  void Next(Token& token) {
    const char c = Peek();
    if (IsNameStart(c)) {
      const std::size_t start = pos_;
      while (!AtEnd() && IsNameChar(Peek())) ++pos_;
      token.kind = TokenKind::kName;
      token.text = std::string(text_.substr(start, pos_ - start));
      return;
    }
    // A point followed by a digit begins a number, so ".5" is a number while ".T." and "a.b" are
    // not.
    if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) {
      Number(token);
      return;
    }
    if (c == '.') {
      if (DottedWord(token)) return;
      token.kind = TokenKind::kSymbol;  // between a table and a field name
      token.text.assign(1, '.');
      ++pos_;
      return;
    }
    if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const std::size_t end = text_.find(close, pos_ + 1);
      if (end == std::string_view::npos) Fail(kSyntaxError);
      token.kind = TokenKind::kText;
      token.text = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return;
    }
    if (c == '{') {
      DateLiteral(token);
      return;
    }
    // Two-byte symbols are tried before single bytes, so "<=" is not read as "<" followed by "=".
    static constexpr std::string_view kTwoCharSymbols[] = {"==", "<>", "!=", "<=", ">=", "**"};
    for (std::string_view symbol : kTwoCharSymbols) {
      if (text_.substr(pos_, 2) == symbol) {
        token.kind = TokenKind::kSymbol;
        token.text = std::string(symbol);
        pos_ += 2;
        return;
      }
    }
    static constexpr std::string_view kOneCharSymbols = "(),*+-/=<>#!$;%^";
    if (kOneCharSymbols.find(c) != std::string_view::npos) {
      token.kind = TokenKind::kSymbol;
      token.text = std::string(1, c);
      ++pos_;
      return;
    }
    Fail(kSyntaxError);
  }

  void Number(Token& token) {
    const std::size_t start = pos_;
    while (IsDigit(Peek())) ++pos_;
    // A point followed by a letter is left for the next token, so "1.AND.x" reads as 1, .AND. and
    // x.
    if (Peek() == '.' && !IsNameStart(Peek(1))) {
      ++pos_;
      while (IsDigit(Peek())) ++pos_;
    }
    // An exponent is taken only with a digit after the e, or after its sign; otherwise the e stays
    // and the check below rejects it, as in "2e".
    if ((Peek() == 'e' || Peek() == 'E') &&
        (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
      pos_ += 2;
      while (IsDigit(Peek())) ++pos_;
    }
    if (IsNameStart(Peek())) Fail(kSyntaxError);  // 12abc
    token.kind = TokenKind::kNumber;
    token.text = std::string(text_.substr(start, pos_ - start));
  }

  // .T. .F. .Y. .N. .AND. .OR. .NOT. .NULL.
  bool DottedWord(Token& token) {
    std::size_t end = pos_ + 1;
    while (end < text_.size() && IsNameChar(text_[end])) ++end;
    // This is no dotted word when there is no closing point, when nothing stands between the
    // points, or when the word is unknown; ".." and ".X" then fall back to a lone point.
    if (end >= text_.size() || text_[end] != '.' || end == pos_ + 1) return false;
    std::string word;
    for (std::size_t i = pos_ + 1; i < end; ++i) word += cp1251::ToUpper(text_[i]);
    if (word == "T" || word == "Y") {
      token.kind = TokenKind::kTrue;
    } else if (word == "F" || word == "N") {
      token.kind = TokenKind::kFalse;
    } else if (word == "AND" || word == "OR" || word == "NOT" || word == "NULL") {
      token.kind = TokenKind::kName;
      token.text = word;
    } else {
      return false;
    }
    pos_ = end + 1;
    return true;
  }

  // Reads at most `max` digits and fails with fewer than `min`; a fifth year digit is left in
  // place and then fails the separator check.
  int Digits(std::size_t min, std::size_t max) {
    std::size_t count = 0;
    int value = 0;
    while (count < max && IsDigit(Peek())) {
      value = value * 10 + (Peek() - '0');
      ++pos_;
      ++count;
    }
    if (count < min) Fail(kSyntaxError);
    return value;
  }

  void SkipBlanks() {
    while (Peek() == ' ') ++pos_;
  }

  // {^yyyy-mm-dd}, {^yyyy-mm-dd hh:mm[:ss]} (also with / or . between the date's parts, T
  // before the time), and the empty date {} or {/ /}.
  void DateLiteral(Token& token) {
    ++pos_;  // {
    SkipBlanks();
    // Without a caret, only blanks and separators may come before the brace, so "{}", "{/ /}" and
    // "{ . }" all give the empty date.
    if (Peek() != '^') {
      while (Peek() == ' ' || Peek() == '/' || Peek() == '-' || Peek() == '.' || Peek() == ':') {
        ++pos_;
      }
      if (Peek() != '}') Fail(kSyntaxError);
      ++pos_;
      token.kind = TokenKind::kEmptyDate;
      return;
    }
    ++pos_;  // ^
    CivilDate date;
    date.year = Digits(1, 4);
    DateSeparator();
    date.month = Digits(1, 2);
    DateSeparator();
    date.day = Digits(1, 2);
    if (!IsValidCivilDate(date) || date.year < 1) Fail(kInvalidDate);
    token.date = Date::FromCivil(date);
    token.kind = TokenKind::kDate;
    SkipBlanks();
    // Besides blanks, a T, a t or a comma may stand between the date and the time.
    if (Peek() == 'T' || Peek() == 't' || Peek() == ',') {
      ++pos_;
      SkipBlanks();
    }
    if (IsDigit(Peek())) {
      CivilTime time;
      time.hour = Digits(1, 2);
      if (Peek() != ':') Fail(kSyntaxError);
      ++pos_;
      time.minute = Digits(1, 2);
      if (Peek() == ':') {
        ++pos_;
        time.second = Digits(1, 2);
      }
      SkipBlanks();
      const char m = cp1251::ToUpper(Peek());
      if ((m == 'A' || m == 'P') && cp1251::ToUpper(Peek(1)) == 'M') {
        if (time.hour < 1 || time.hour > 12) Fail(kInvalidDate);
        // 12 AM becomes hour 0, 12 PM stays 12 and 1 PM becomes 13; hours outside 1..12 fail
        // before the change.
        time.hour = time.hour % 12 + (m == 'P' ? 12 : 0);
        pos_ += 2;
        SkipBlanks();
      }
      if (time.hour > 23 || time.minute > 59 || time.second > 59) Fail(kInvalidDate);
      token.kind = TokenKind::kDateTime;
      token.date_time = DateTime::FromParts(date, time);
    }
    if (Peek() != '}') Fail(kSyntaxError);
    ++pos_;
  }

  void DateSeparator() {
    if (Peek() != '-' && Peek() != '/' && Peek() != '.') Fail(kSyntaxError);
    ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<Token> Tokenize(std::string_view statement) { return Lexer(statement).Run(); }

bool NameIs(std::string_view name, std::string_view keyword) {
  return cp1251::EqualsNoCase(name, keyword);
}

}  // namespace vel::db::sql
