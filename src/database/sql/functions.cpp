/*
 * Looks up the dialect's functions by full name or abbreviation and computes their results.
 * FindFunction and InfoOf resolve names and ids against one table of ids, names and argument
 * counts. CallFunction then dispatches on the id. The clock and date builders, ISNULL, NVL and
 * EMPTY see null arguments as they are. Every other function gives null when any argument is null
 * and otherwise goes to the date group or the text group. Texts a function builds are written into
 * strings taken from the context's Scratch. Trimming, SUBSTR, LEFT and RIGHT instead pass
 * Datum::Text a part of their argument's own text.
 */
#include "database/sql/functions.h"

#include <charconv>
#include <cstdio>

#include "core/cp1251.h"
#include "database/sql/errors.h"
#include "database/sql/numbers.h"

namespace vel::db::sql {

namespace {

// In order of preference when an abbreviation fits more than one name (DATE before
// DATETIME: "date" is DATE itself).
constexpr FunctionInfo kFunctions[] = {
    {Function::kDate, "DATE", 0, 3},     {Function::kDateTime, "DATETIME", 0, 6},
    {Function::kDtos, "DTOS", 1, 1},     {Function::kDtoc, "DTOC", 1, 2},
    {Function::kTrim, "TRIM", 1, 1},     {Function::kRtrim, "RTRIM", 1, 1},
    {Function::kLtrim, "LTRIM", 1, 1},   {Function::kAlltrim, "ALLTRIM", 1, 1},
    {Function::kStr, "STR", 1, 3},       {Function::kVal, "VAL", 1, 1},
    {Function::kUpper, "UPPER", 1, 1},   {Function::kLower, "LOWER", 1, 1},
    {Function::kSubstr, "SUBSTR", 2, 3}, {Function::kLeft, "LEFT", 2, 2},
    {Function::kRight, "RIGHT", 2, 2},   {Function::kLen, "LEN", 1, 1},
    {Function::kEmpty, "EMPTY", 1, 1},   {Function::kIif, "IIF", 3, 3},
    {Function::kNvl, "NVL", 2, 2},       {Function::kYear, "YEAR", 1, 1},
    {Function::kMonth, "MONTH", 1, 1},   {Function::kDay, "DAY", 1, 1},
    {Function::kIsNull, "ISNULL", 1, 1},
};

// The least length a name needs to match as a prefix in FindFunction's second pass; a shorter name
// matches only a full name.
constexpr std::size_t kAbbreviation = 4;

// Whether `name` is a leading part of `full`, ignoring letter case by the code page; an empty name
// would match every full name, so FindFunction checks lengths first.
bool IsAbbreviationOf(std::string_view name, std::string_view full) {
  return name.size() <= full.size() && cp1251::EqualsNoCase(name, full.substr(0, name.size()));
}

[[noreturn]] void BadArgument() { Fail(kInvalidArgument); }

std::string_view TextArgument(const Datum& d) {
  if (!d.is_text()) BadArgument();
  return d.text;
}

// Arguments are limited to plus or minus one billion, so the cast to int cannot lose bits.
int SmallArgument(const Datum& d) {
  const std::int64_t n = WholeArgument(d, kInvalidArgument);
  if (n < -1'000'000'000 || n > 1'000'000'000) BadArgument();
  return static_cast<int>(n);
}

// The date of a date or date-time datum.
std::int64_t DaysOf(const Datum& d) {
  if (d.kind == ValueKind::kDate) return d.integer;
  if (d.kind == ValueKind::kDateTime) return DateTime{d.integer}.DatePart().days;
  BadArgument();
}

// Each part is written as a fixed number of digits taken from its low end, so a year of 987
// becomes 0987. The compact form is year, month and day with no separators, as DTOS gives;
// otherwise the form is day.month.year.
std::string_view DigitsOfDate(std::int64_t days, bool compact, Scratch& scratch) {
  const CivilDate c = CivilFromDays(days);
  const auto digit = [](int n) { return static_cast<char>('0' + n % 10); };
  const char year[4] = {digit(c.year / 1000), digit(c.year / 100), digit(c.year / 10),
                        digit(c.year)};
  const char month[2] = {digit(c.month / 10), digit(c.month)};
  const char day[2] = {digit(c.day / 10), digit(c.day)};
  std::string& text = scratch.NewText();
  if (compact) {
    text.append(year, 4).append(month, 2).append(day, 2);
  } else {
    text.append(day, 2).append(1, '.').append(month, 2).append(1, '.').append(year, 4);
  }
  return text;
}

std::string_view TrimBlanksLeft(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.substr(i);
}

std::string_view TrimBlanksRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

// DATE(y, m, d) fails as an invalid date outside years 1 through 9999, or for a day the month does
// not have.
Datum MakeDate(std::span<const Datum> a) {
  const CivilDate civil{SmallArgument(a[0]), SmallArgument(a[1]), SmallArgument(a[2])};
  if (civil.year < 1 || civil.year > 9999 || !IsValidCivilDate(civil)) Fail(kInvalidDate);
  return Datum::FromDate(DaysFromCivil(civil));
}

// DATETIME(y, m, d [, h [, mi [, s]]]): time parts left out keep CivilTime's initial values, and
// fewer than three arguments fail.
Datum MakeDateTime(std::span<const Datum> a) {
  if (a.size() < 3) BadArgument();
  const CivilDate civil{SmallArgument(a[0]), SmallArgument(a[1]), SmallArgument(a[2])};
  if (civil.year < 1 || civil.year > 9999 || !IsValidCivilDate(civil)) Fail(kInvalidDate);
  CivilTime time;
  if (a.size() > 3) time.hour = SmallArgument(a[3]);
  if (a.size() > 4) time.minute = SmallArgument(a[4]);
  if (a.size() > 5) time.second = SmallArgument(a[5]);
  if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
      time.second > 59) {
    Fail(kInvalidDate);
  }
  return Datum::FromDateTime(DateTime::FromParts(civil, time).ms);
}

// VAL: the number at the start of the text (after blanks), 0 when there is none.
double LeadingNumber(std::string_view text) {
  text = TrimBlanksLeft(text);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  }
  // There is nothing to read when neither a digit nor a point followed the sign, or when only a
  // point did, as in "-." or ".x".
  if (i == digits_start || (i == digits_start + 1 && text[digits_start] == '.')) return 0;
  std::size_t end = i;
  // An exponent counts only when a digit follows the e and its optional sign, so "2e" and "2e+"
  // read as 2.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      end = j;
    }
  }
  std::string number(text.substr(0, end));
  // std::from_chars takes no leading '+', and a leading point is given a 0 before it, so "-.5" is
  // read as "-0.5".
  if (!number.empty() && number.front() == '+') number.erase(number.begin());
  if (number.size() > 1 && number[0] == '-' && number[1] == '.') number.insert(1, "0");
  if (!number.empty() && number[0] == '.') number.insert(number.begin(), '0');
  double value = 0;
  std::from_chars(number.data(), number.data() + number.size(), value);
  return value;
}

// EMPTY is true for a text of only blanks, tabs, CR or LF (or of no bytes), a zero number or
// false; a date or date-time that is present is never empty.
bool IsEmpty(const Datum& d) {
  switch (d.kind) {
    case ValueKind::kNull:
      return true;  // a blank date or date-time reads as null
    case ValueKind::kCharacter:
      for (char c : d.text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
      }
      return true;
    case ValueKind::kNumeric:
      return d.number == 0;
    case ValueKind::kInteger:
    case ValueKind::kCurrency:
      return d.integer == 0;
    case ValueKind::kLogical:
      return !d.logical;
    case ValueKind::kDate:
    case ValueKind::kDateTime:
      return false;
  }
  return false;
}

}  // namespace

// Exact names win over abbreviations, because the first pass needs the whole name: "DATE" is DATE
// although it also begins DATETIME. Only after that may a name of four letters or more match the
// first entry it begins, in table order. "SUBS" finds SUBSTR and "DATET" finds DATETIME, while
// "DAT" finds nothing.
const FunctionInfo* FindFunction(std::string_view name) {
  for (const auto& info : kFunctions) {
    if (name.size() == std::char_traits<char>::length(info.name) &&
        IsAbbreviationOf(name, info.name)) {
      return &info;
    }
  }
  if (name.size() < kAbbreviation) return nullptr;
  for (const auto& info : kFunctions) {
    if (IsAbbreviationOf(name, info.name)) return &info;
  }
  return nullptr;
}

// Falls back to the first entry when no entry carries `id`.
const FunctionInfo& InfoOf(Function id) {
  for (const auto& info : kFunctions) {
    if (info.id == id) return info;
  }
  return kFunctions[0];
}

namespace {

// DATE() and DATETIME() read the statement's clock; with arguments they build a moment.
Datum ClockOrMadeDate(Function id, std::span<const Datum> a, DateTime now) {
  if (id == Function::kDate) {
    // With arguments, DATE takes exactly three; any count other than zero or three fails here.
    if (a.empty()) return Datum::FromDate(now.DatePart().days);
    if (a.size() != 3) BadArgument();
    return MakeDate(a);
  }
  // Rounds down to a whole second, also for negative ms: 1234 gives 1000, and -1234 gives -2000,
  // since adding 1000 keeps the remainder non-negative.
  if (a.empty()) {
    // To the second, as the desk database's clock reads.
    return Datum::FromDateTime(now.ms - ((now.ms % 1000) + 1000) % 1000);
  }
  return MakeDateTime(a);
}

// STR(n [, length [, decimals]]): right-aligned in `length` (10), stars when it does not fit.
Datum Str(std::span<const Datum> a, Scratch& scratch) {
  // STR's first argument must be a number; a null one has already given null in CallFunction.
  if (!a[0].is_number()) BadArgument();
  const int length = a.size() > 1 ? SmallArgument(a[1]) : 10;
  const int decimals = a.size() > 2 ? SmallArgument(a[2]) : 0;
  // A length outside 0..255 fails, and a length of 0 gives an empty text on both paths.
  if (length < 0 || length > 255) BadArgument();
  std::string& text = scratch.NewText();
  if (a[0].kind == ValueKind::kInteger && decimals <= 0) {
    // The common str(kw,5), without the general path's temporaries.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, a[0].integer).ptr;
    const auto n = static_cast<int>(end - digits);
    // The sign counts toward the width: STR(12345, 3) gives "***" and STR(-42, 5) gives "  -42".
    if (n > length) {
      text.assign(static_cast<std::size_t>(length), '*');
    } else {
      text.assign(static_cast<std::size_t>(length - n), ' ').append(digits, end);
    }
    return Datum::Text(text);
  }
  // With decimals, or with a currency or numeric value, StrText drops decimals to fit before it
  // resorts to stars.
  text = StrText(a[0], length, decimals);
  return Datum::Text(text);
}

// Maps each byte by the code page, so Cyrillic letters change case too and the length stays the
// same.
Datum ChangeCase(Function id, std::string_view source, Scratch& scratch) {
  std::string& text = scratch.NewText();
  text.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    text[i] = id == Function::kUpper ? cp1251::ToUpper(source[i]) : cp1251::ToLower(source[i]);
  }
  return Datum::Text(text);
}

// SUBSTR(text, start [, length]): empty when start lies outside the text.
Datum Substr(std::span<const Datum> a) {
  const std::string_view text = TextArgument(a[0]);
  const std::int64_t start = WholeArgument(a[1], kInvalidArgument);
  const std::int64_t length =
      a.size() > 2 ? WholeArgument(a[2], kInvalidArgument) : static_cast<std::int64_t>(text.size());
  // The start is 1-based: SUBSTR("abcdef", 3, 2) gives "cd", a start of 0 or 7 gives an empty
  // text, and a length running past the end stops at the end.
  if (start < 1 || start > static_cast<std::int64_t>(text.size()) || length <= 0) {
    return Datum::Text(std::string_view());
  }
  const auto from = static_cast<std::size_t>(start - 1);
  return Datum::Text(
      text.substr(from, static_cast<std::size_t>(std::min<std::int64_t>(length, text.size()))));
}

Datum LeftOrRight(Function id, std::span<const Datum> a) {
  const std::string_view text = TextArgument(a[0]);
  const std::int64_t n = WholeArgument(a[1], kInvalidArgument);
  // A count of zero or less gives an empty text, and a count beyond the length gives the whole
  // text; RIGHT("abcdef", 2) gives "ef".
  if (n <= 0) return Datum::Text(std::string_view());
  const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(n, text.size()));
  return Datum::Text(id == Function::kLeft ? text.substr(0, count)
                                           : text.substr(text.size() - count));
}

// The functions of a date: its digits and its parts. No argument is null.
Datum CallDateFunction(Function id, std::span<const Datum> a, Scratch& scratch) {
  switch (id) {
    case Function::kDtos:
      return Datum::Text(DigitsOfDate(DaysOf(a[0]), true, scratch));
    case Function::kDtoc:
      // DTOC's optional second argument only has to be a number; its presence alone picks the
      // compact digits.
      if (a.size() == 2 && !a[1].is_number()) BadArgument();
      return Datum::Text(DigitsOfDate(DaysOf(a[0]), a.size() == 2, scratch));
    case Function::kYear:
      return Datum::Integer(CivilFromDays(DaysOf(a[0])).year);
    case Function::kMonth:
      return Datum::Integer(CivilFromDays(DaysOf(a[0])).month);
    case Function::kDay:
      return Datum::Integer(CivilFromDays(DaysOf(a[0])).day);
    default:
      BadArgument();
  }
}

// The functions of texts and numbers as texts. No argument is null.
Datum CallTextFunction(Function id, std::span<const Datum> a, Scratch& scratch) {
  switch (id) {
    case Function::kTrim:
    case Function::kRtrim:
      // TRIM is RTRIM; only spaces are trimmed, not tabs or line breaks.
      return Datum::Text(TrimBlanksRight(TextArgument(a[0])));
    case Function::kLtrim:
      return Datum::Text(TrimBlanksLeft(TextArgument(a[0])));
    case Function::kAlltrim:
      return Datum::Text(TrimBlanksRight(TrimBlanksLeft(TextArgument(a[0]))));
    case Function::kStr:
      return Str(a, scratch);
    case Function::kVal:
      // VAL always gives a numeric, which is 0 for a text without a leading number.
      return Datum::Numeric(LeadingNumber(TextArgument(a[0])));
    case Function::kUpper:
    case Function::kLower:
      return ChangeCase(id, TextArgument(a[0]), scratch);
    case Function::kSubstr:
      return Substr(a);
    case Function::kLeft:
    case Function::kRight:
      return LeftOrRight(id, a);
    case Function::kLen:
      // LEN counts bytes, trailing blanks included.
      return Datum::Integer(static_cast<std::int64_t>(TextArgument(a[0]).size()));
    default:
      BadArgument();
  }
}

}  // namespace

Datum CallFunction(Function id, std::span<const Datum> a, EvalContext& context) {
  switch (id) {
    case Function::kDate:
    case Function::kDateTime:
      return ClockOrMadeDate(id, a, context.now);
    // ISNULL, NVL and EMPTY handle nulls themselves, so they come before the null check below; NVL
    // returns its second argument as it is, whatever its kind.
    case Function::kIsNull:
      return Datum::Logical(a[0].is_null());
    case Function::kNvl:
      return a[0].is_null() ? a[1] : a[0];
    case Function::kEmpty:
      return Datum::Logical(IsEmpty(a[0]));
    case Function::kIif:
      BadArgument();  // evaluated lazily by the evaluator
    default:
      break;
  }
  // Every other function gives null for a null argument.
  for (const Datum& d : a) {
    // One null argument is enough: SUBSTR(NULL, 1) and LEFT("ab", NULL) both give null.
    if (d.is_null()) return Datum::Null();
  }
  switch (id) {
    case Function::kDtos:
    case Function::kDtoc:
    case Function::kYear:
    case Function::kMonth:
    case Function::kDay:
      // The date functions need a date or date-time argument; every other id goes to the text
      // group, whose default fails for any id it does not handle.
      return CallDateFunction(id, a, *context.scratch);
    default:
      return CallTextFunction(id, a, *context.scratch);
  }
}

}  // namespace vel::db::sql
