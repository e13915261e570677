// The tokens of a statement of the dialect.
//
// Texts are bytes: literals keep every byte between their delimiters ('...', "..." or
// [...]; no escapes, so a literal ends at the first closing delimiter), NUL and bytes above
// 127 included. Names are letters of the Windows-1251 code page (Latin and Cyrillic), digits
// and '_', starting with a letter or '_'. The lexer keeps names as written; they and the
// keywords compare without regard to letter case, by the code page's case mapping.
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

// Whether a name is `keyword` (or another name) but for letter case, as the desk engine
// compares names.
bool NameIs(std::string_view name, std::string_view keyword);

}  // namespace vel::db::sql
