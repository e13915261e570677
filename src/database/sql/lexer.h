// The tokens of a statement of the dialect.
//
// Texts are bytes: literals keep every byte between their delimiters ('...', "..." or
// [...]; no escapes, so a literal ends at the first closing delimiter), NUL and bytes above
// 127 included. Names and keywords are ASCII and case-insensitive; the lexer keeps them as
// written and the parser compares them without regard to case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.h"

namespace vel::db::sql {

enum class TokenKind {
  kEnd,
  kName,       // a name or keyword (also .AND. .OR. .NOT. .NULL., given without the dots)
  kNumber,     // digits with an optional fraction and exponent, as written
  kText,       // a text literal; `text` holds its bytes
  kDate,       // {^yyyy-mm-dd}; `date`
  kDateTime,   // {^yyyy-mm-dd hh:mm[:ss]}; `date_time`
  kEmptyDate,  // {} or {/ /}
  kTrue,       // .T. .Y.
  kFalse,      // .F. .N.
  kSymbol,     // an operator or punctuation; `text` holds it (==, <>, <=, (, ...)
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;
  Date date;
  DateTime date_time;
  std::size_t position = 0;  // of the first byte in the statement
};

// Splits a whole statement; the last token is kEnd. Fails with "Syntax error." on a byte
// that starts no token, an unterminated literal or a malformed date literal.
std::vector<Token> Tokenize(std::string_view statement);

// Case-insensitive comparison of ASCII names.
bool NameIs(std::string_view name, std::string_view keyword);

}  // namespace vel::db::sql
