/*
 * Converts one field of a record buffer to a Value and back. DecodeValue picks a reader by field
 * type: plain text, digit text, little-endian integers and doubles, YYYYMMDD digit dates,
 * Julian-day date-times and logical letters. EncodeValue sends null to EncodeBlank; otherwise a
 * per-type encoder throws on a value of the wrong kind or out of range, and a successful write
 * clears the null bit. Null and varchar length bits sit in the _NullFlags bytes at
 * layout.null_offset, read and written only through BitIsSet and SetBit. Memo fields carry just a
 * block number, read and written by DecodeMemoBlock and EncodeMemoBlock.
 */
#include "database/dbf/field_codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "core/error.h"
#include "database/dbf/bytes.h"

namespace vel::db::dbf {

namespace {

// Julian day number of 1970-01-01, the epoch of Date and DateTime.
constexpr std::int64_t kJulianEpoch = 2440588;

// Each throws an Error with the desk engine's wording for its case; [[noreturn]] lets DaysOf end
// without a return after calling Mismatch.
[[noreturn]] void Mismatch() { throw Error("Data type mismatch."); }
[[noreturn]] void Overflow() { throw Error("Numeric overflow. Data was lost."); }
[[noreturn]] void InvalidDate() { throw Error("Date/Datetime evaluated to an invalid value."); }

// Only V and Q fields can keep a length shorter than their width, in their last byte.
bool IsVarLength(FieldType type) {
  return type == FieldType::kVarchar || type == FieldType::kVarbinary;
}

// Stored numbers and memo pointers may be padded with either spaces or NULs, so both count as
// blank.
bool IsBlankByte(std::byte b) { return b == std::byte{' '} || b == std::byte{0}; }

// Returns 0 to 9 for a digit and -1 for any other byte, so one test catches both blanks and
// damage.
int Digit(std::byte b) {
  const int c = std::to_integer<int>(b);
  return c >= '0' && c <= '9' ? c - '0' : -1;
}

// A number as the desk program's VAL() reads it: leading blanks skipped, then as much of a
// number as there is; nothing readable is 0.
double ParseNumber(const std::byte* p, std::size_t n) {
  const char* begin = reinterpret_cast<const char*>(p);
  const char* end = begin + n;
  while (begin < end && (*begin == ' ' || *begin == '\0')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\0')) --end;
  // A leading '+' is taken here because from_chars accepts only '-'; for example " +12.5" reads as
  // 12.5.
  bool negative = false;
  if (begin < end && (*begin == '+' || *begin == '-')) {
    negative = *begin == '-';
    ++begin;
  }
  if (begin < end && *begin == '-') return 0;  // from_chars would take a second sign
  double value = 0;
  // Trailing characters after the number are ignored because result.ptr is not checked, so "12ab"
  // reads as 12.
  const auto result = std::from_chars(begin, end, value, std::chars_format::general);
  // No digits at all (an all-blank field, for example) gives invalid_argument and ends as 0.
  if (result.ec != std::errc()) {
    if (result.ec == std::errc::result_out_of_range && result.ptr != begin) {
      return 0;  // far beyond what a field of at most 255 digits means to hold
    }
    value = 0;
  }
  return negative ? -value : value;
}

// The eight bytes are ASCII digits: four of year, two of month, two of day.
Value DecodeDate(const std::byte* p) {
  int digits[8];
  for (int i = 0; i < 8; ++i) {
    digits[i] = Digit(p[i]);
    if (digits[i] < 0) return Value::Null();  // blank or damaged: the empty date
  }
  const CivilDate civil{digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3],
                        digits[4] * 10 + digits[5], digits[6] * 10 + digits[7]};
  // Year 0 and impossible days such as month 13 decode as the empty date rather than failing.
  if (civil.year < 1 || !IsValidCivilDate(civil)) return Value::Null();
  return Value::FromDate(Date::FromCivil(civil));
}

Value DecodeDateTime(const std::byte* p) {
  // Bytes 0 to 3 hold the Julian day number and bytes 4 to 7 the milliseconds since midnight, both
  // little-endian.
  const auto julian = static_cast<std::int32_t>(LoadLe32(p));
  const auto ms = static_cast<std::int32_t>(LoadLe32(p + 4));
  if (julian <= 0) return Value::Null();  // all zero: the empty date-time
  // Shifts Julian days to days since the epoch. For example, Julian 2440589 with ms 1000 becomes 1
  // * kMsPerDay + 1000.
  const std::int64_t days = static_cast<std::int64_t>(julian) - kJulianEpoch;
  return Value::FromDateTime(DateTime{days * kMsPerDay + ms});
}

// Decimal digits of a number, split at the point.
struct DecimalDigits {
  bool negative = false;
  std::string whole;
  std::string fraction;
};

// Fills `out` with the magnitude's digits and the sign. Returns false for non-numeric kinds and
// non-finite doubles, which FormatNumber then treats as not fitting.
bool ToDigits(const Value& value, DecimalDigits& out) {
  switch (value.kind) {
    case ValueKind::kInteger: {
      out.negative = value.integer < 0;
      // Negating through uint64 keeps INT64_MIN exact: 0 - 2^63 wraps to 2^63, which a signed
      // negation could not hold.
      const std::uint64_t magnitude = out.negative ? 0 - static_cast<std::uint64_t>(value.integer)
                                                   : static_cast<std::uint64_t>(value.integer);
      out.whole = std::to_string(magnitude);
      return true;
    }
    case ValueKind::kCurrency: {
      out.negative = value.integer < 0;
      const std::uint64_t magnitude = out.negative ? 0 - static_cast<std::uint64_t>(value.integer)
                                                   : static_cast<std::uint64_t>(value.integer);
      // Currency is stored times 10000. For example, -12345 gives whole "1" and fraction "2345",
      // with negative set.
      out.whole = std::to_string(magnitude / 10000);
      std::string frac = std::to_string(magnitude % 10000);
      // Pads the fraction on the left to four digits: 10005 gives "0005", not "5".
      out.fraction = std::string(4 - frac.size(), '0') + frac;
      return true;
    }
    case ValueKind::kNumeric: {
      if (!std::isfinite(value.number)) return false;
      // signbit also marks -0.0 as negative; FormatNumber drops the sign when every digit comes
      // out zero.
      out.negative = std::signbit(value.number);
      // The shortest text that reads back as the same double: the number the user meant,
      // so that 2.675 rounds to 2.68 as it does on paper.
      char buffer[400];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value.number),
                                        std::chars_format::fixed);
      if (result.ec != std::errc()) return false;
      const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
      const auto point = text.find('.');
      out.whole = std::string(text.substr(0, point));
      // A whole double prints without a point, so the fraction stays empty.
      out.fraction = point == std::string_view::npos ? "" : std::string(text.substr(point + 1));
      return true;
    }
    default:
      return false;
  }
}

void EncodeText(const FieldDescriptor& field, const Layout& layout, std::string_view text,
                std::byte* record) {
  std::byte* p = record + field.offset;
  const std::size_t width = field.length;
  const std::size_t n = std::min(text.size(), width);
  if (n > 0) std::memcpy(p, text.data(), n);
  // A varchar with a length bit stores its length in its last byte when shorter than the width. A
  // full-width value clears the bit, so StoredText then reads every byte.
  if (IsVarLength(field.type) && field.length_bit >= 0) {
    if (n < width) {
      std::memset(p + n, 0, width - n);
      // For example, width 10 and "abc" give bytes 3 to 8 zero, byte 9 set to 3, and the length
      // bit set.
      p[width - 1] = static_cast<std::byte>(n);
      SetBit(layout, record, field.length_bit, true);
    } else {
      SetBit(layout, record, field.length_bit, false);
    }
    return;
  }
  // C fields, and V fields without a length bit, are padded with spaces; Q fields are padded with
  // zeros.
  std::memset(p + n, field.type == FieldType::kVarbinary ? 0 : ' ', width - n);
}

// std::round rounds halves away from zero; NaN, infinity and anything at or beyond 2^63 in
// magnitude throw Overflow.
std::int64_t RoundToInt64(double v) {
  if (!std::isfinite(v)) Overflow();
  const double r = std::round(v);
  // 2^63 is the first double beyond int64.
  if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) Overflow();
  return static_cast<std::int64_t>(r);
}

// A date-time gives its date part, so the time is dropped; any other kind throws Mismatch.
std::int64_t DaysOf(const Value& value) {
  if (value.kind == ValueKind::kDate) return value.integer;
  if (value.kind == ValueKind::kDateTime) return value.date_time().DatePart().days;
  Mismatch();
}

// Keeps dates within years 1 to 9999, the range that four year digits can show. The bounds are
// computed once, on the first call.
void CheckYear(std::int64_t days) {
  static const std::int64_t kFirst = DaysFromCivil({1, 1, 1});
  static const std::int64_t kLast = DaysFromCivil({9999, 12, 31});
  if (days < kFirst || days > kLast) InvalidDate();
}

}  // namespace

// Bits are counted from the first _NullFlags byte, least significant bit first: bit 10 is mask
// 0x04 of the second byte. A negative bit means the field has no such bit, and it reads as clear.
bool BitIsSet(const Layout& layout, const std::byte* record, int bit) {
  if (bit < 0) return false;
  const std::byte b = record[layout.null_offset + static_cast<std::uint32_t>(bit) / 8];
  return std::to_integer<unsigned>(b) & (1u << (bit % 8));
}

// A negative bit is ignored, so callers pass null_bit or length_bit without checking whether the
// field has one.
void SetBit(const Layout& layout, std::byte* record, int bit, bool on) {
  if (bit < 0) return;
  std::byte& b = record[layout.null_offset + static_cast<std::uint32_t>(bit) / 8];
  const auto mask = static_cast<std::byte>(1u << (bit % 8));
  b = on ? (b | mask) : (b & ~mask);
}

Value DecodeValue(const Layout& layout, const FieldDescriptor& field, const std::byte* record) {
  // A set null bit overrides whatever bytes the field holds.
  if (field.null_bit >= 0 && BitIsSet(layout, record, field.null_bit)) return Value::Null();
  const std::byte* p = record + field.offset;
  switch (field.type) {
    case FieldType::kCharacter:
    case FieldType::kVarchar:
    case FieldType::kVarbinary:
      return Value::Character(std::string(StoredText(layout, field, record)));
    case FieldType::kNumeric:
    case FieldType::kFloat:
      // N and F fields are digit text read the way VAL() reads it, so a blank one decodes as 0
      // rather than null.
      return Value::Numeric(ParseNumber(p, field.length));
    case FieldType::kInteger:
      return Value::Integer(static_cast<std::int32_t>(LoadLe32(p)));
    case FieldType::kDouble:
      return Value::Numeric(LoadDouble(p));
    case FieldType::kCurrency:
      return Value::Currency(static_cast<std::int64_t>(LoadLe64(p)));
    case FieldType::kDate:
      return DecodeDate(p);
    case FieldType::kDateTime:
      return DecodeDateTime(p);
    case FieldType::kLogical: {
      // Any byte other than T, t, Y or y, including a blank or '?', reads as false.
      const char c = Char(p[0]);
      return Value::Logical(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
    case FieldType::kMemo:
    case FieldType::kGeneral:
    case FieldType::kBlob:
      break;
  }
  // Only the memo types leave the switch, because their text lives in the memo file.
  throw Error("Internal error: memo field '" + field.name + "' decoded without its memo file.");
}

std::string_view StoredText(const Layout& layout, const FieldDescriptor& field,
                            const std::byte* record) {
  const char* p = reinterpret_cast<const char*>(record + field.offset);
  std::size_t n = field.length;
  // When the length bit is set, the count in the last byte is capped at width - 1 so it stays
  // within the data bytes. For example, width 10 with a count of 200 reads 9 bytes.
  if (field.length_bit >= 0 && BitIsSet(layout, record, field.length_bit)) {
    n = std::min<std::size_t>(std::to_integer<std::size_t>(record[field.offset + n - 1]), n - 1);
  }
  return std::string_view(p, n);
}

std::uint32_t DecodeMemoBlock(const FieldDescriptor& field, const std::byte* record,
                              const std::string& file_name) {
  const std::byte* p = record + field.offset;
  // Four-byte pointers are little-endian binary; ten-byte ones are right-aligned digit text.
  if (field.length == 4) return LoadLe32(p);
  // Ten ASCII digits, right-aligned; blanks for an empty memo.
  std::uint64_t block = 0;
  std::size_t i = 0;
  while (i < field.length && IsBlankByte(p[i])) ++i;
  for (; i < field.length && !IsBlankByte(p[i]); ++i) {
    const int d = Digit(p[i]);
    if (d < 0) ThrowDamaged(file_name, "the memo pointer of field '" + field.name + "' is invalid");
    block = block * 10 + static_cast<std::uint64_t>(d);
  }
  // Only blanks may follow the digits, so "12 3" is reported as damage.
  for (; i < field.length; ++i) {
    if (!IsBlankByte(p[i])) {
      ThrowDamaged(file_name, "the memo pointer of field '" + field.name + "' is invalid");
    }
  }
  // Ten digits can exceed 32 bits (9999999999, for example), which is also damage.
  if (block > UINT32_MAX) {
    ThrowDamaged(file_name, "the memo pointer of field '" + field.name + "' is invalid");
  }
  return static_cast<std::uint32_t>(block);
}

void EncodeBlank(const Layout& layout, const FieldDescriptor& field, std::byte* record, bool null) {
  std::byte* p = record + field.offset;
  switch (field.type) {
    case FieldType::kCharacter:
    case FieldType::kVarchar:
    case FieldType::kVarbinary:
      // Empty text becomes spaces in a C field; in a V or Q field with a length bit it becomes
      // zeros with count 0 and the length bit set.
      EncodeText(field, layout, {}, record);
      break;
    case FieldType::kNumeric:
    case FieldType::kFloat:
    case FieldType::kDate:
      std::memset(p, ' ', field.length);
      break;
    case FieldType::kLogical:
      // 'F' makes a blank logical field decode as false.
      p[0] = std::byte{'F'};
      break;
    case FieldType::kMemo:
    case FieldType::kGeneral:
    case FieldType::kBlob:
      // A binary pointer gets zeros and a digit pointer gets spaces; both decode as block 0, the
      // empty memo.
      std::memset(p, field.length == 4 ? 0 : ' ', field.length);
      break;
    case FieldType::kInteger:
    case FieldType::kDouble:
    case FieldType::kCurrency:
    case FieldType::kDateTime:
      std::memset(p, 0, field.length);
      break;
  }
  // With null false this clears the null bit, so a blanked field reads as its blank value, not
  // null.
  SetBit(layout, record, field.null_bit, null);
}

// Rounds on decimal digit strings, not doubles. For example, 2.675 with 2 decimals has fraction
// "675"; it keeps "67", and the dropped '5' makes it "68".
bool FormatNumber(const Value& value, int width, int decimals, std::string& out) {
  DecimalDigits d;
  if (!ToDigits(value, d)) return false;
  const std::size_t keep = static_cast<std::size_t>(decimals);
  if (d.fraction.size() > keep) {
    const bool round_up = d.fraction[keep] >= '5';
    d.fraction.resize(keep);
    if (round_up) {
      // Whole and fraction digits are joined so a carry can run from the fraction into the whole
      // part. For example, 9.995 at 2 decimals becomes "999", then "000", then "1000", giving
      // whole "10" and fraction "00".
      std::string all = d.whole + d.fraction;
      std::size_t i = all.size();
      while (i > 0 && all[i - 1] == '9') all[--i] = '0';
      if (i == 0) {
        all.insert(all.begin(), '1');
      } else {
        ++all[i - 1];
      }
      d.whole = all.substr(0, all.size() - keep);
      d.fraction = all.substr(all.size() - keep);
    }
  }
  // Pads with zeros to exactly `decimals` digits, so 1.5 at 3 decimals gives "500".
  d.fraction.resize(keep, '0');
  const auto first = d.whole.find_first_not_of('0');
  // Strips leading zeros but keeps a lone "0" before the point.
  d.whole = first == std::string::npos ? "0" : d.whole.substr(first);
  // A value that rounds to zero prints without a minus: -0.001 at 2 decimals gives "0.00".
  const bool zero = d.whole == "0" && d.fraction.find_first_not_of('0') == std::string::npos;
  std::string text = (d.negative && !zero ? "-" : "") + d.whole;
  if (keep > 0) text += "." + d.fraction;
  // The sign and the point count toward the width. For example, 123.4 at width 5 with 2 decimals
  // is "123.40", 6 characters, so it returns false.
  if (text.size() > static_cast<std::size_t>(width)) return false;
  // Right-aligns the text with leading spaces to exactly `width` characters.
  out.assign(static_cast<std::size_t>(width) - text.size(), ' ');
  out += text;
  return true;
}

namespace {

// The encoders of EncodeValue, one per kind of field; each refuses a value of a kind it cannot
// hold and writes the field's bytes at `p`.

void EncodeDecimalText(const FieldDescriptor& field, const Value& value, std::byte* p) {
  if (value.kind != ValueKind::kNumeric && value.kind != ValueKind::kInteger &&
      value.kind != ValueKind::kCurrency) {
    Mismatch();
  }
  std::string text;
  if (!FormatNumber(value, field.length, field.decimals, text)) Overflow();
  // FormatNumber returned exactly field.length characters, so the copy fills the field.
  std::memcpy(p, text.data(), field.length);
}

void EncodeInteger(const Value& value, std::byte* p) {
  std::int64_t n = 0;
  if (value.kind == ValueKind::kInteger) {
    n = value.integer;
  } else if (value.kind == ValueKind::kNumeric) {
    n = RoundToInt64(value.number);
  } else if (value.kind == ValueKind::kCurrency) {
    // Currency is scaled down and then rounded: 25000 (2.5) stores 3.
    n = RoundToInt64(static_cast<double>(value.integer) / 10000.0);
  } else {
    Mismatch();
  }
  // The range is checked after rounding, so 2147483647.4 still fits.
  if (n < INT32_MIN || n > INT32_MAX) Overflow();
  StoreLe32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(n)));
}

void EncodeDouble(const Value& value, std::byte* p) {
  double d = 0;
  if (value.kind == ValueKind::kNumeric) {
    d = value.number;
  } else if (value.kind == ValueKind::kInteger) {
    d = static_cast<double>(value.integer);
  } else if (value.kind == ValueKind::kCurrency) {
    // Currency becomes its decimal amount: 12345 stores 1.2345.
    d = static_cast<double>(value.integer) / 10000.0;
  } else {
    Mismatch();
  }
  StoreDouble(p, d);
}

void EncodeCurrency(const Value& value, std::byte* p) {
  std::int64_t c = 0;
  if (value.kind == ValueKind::kCurrency) {
    c = value.integer;
  } else if (value.kind == ValueKind::kInteger) {
    // The bound is tested before multiplying so the product cannot overflow int64.
    if (value.integer > INT64_MAX / 10000 || value.integer < INT64_MIN / 10000) Overflow();
    c = value.integer * 10000;
  } else if (value.kind == ValueKind::kNumeric) {
    // Rounding after scaling keeps four decimals: 1.23456 stores 12346.
    c = RoundToInt64(value.number * 10000.0);
  } else {
    Mismatch();
  }
  StoreLe64(p, static_cast<std::uint64_t>(c));
}

void EncodeDate(const Value& value, std::byte* p) {
  // DaysOf throws Mismatch for values that are not a date or a date-time.
  const std::int64_t days = DaysOf(value);
  CheckYear(days);
  const CivilDate c = CivilFromDays(days);
  char text[9];
  // CheckYear has already limited the year to 1 to 9999, so four digits always suffice.
  const int values[] = {c.year / 1000, c.year / 100 % 10, c.year / 10 % 10, c.year % 10,
                        c.month / 10,  c.month % 10,      c.day / 10,       c.day % 10};
  for (int i = 0; i < 8; ++i) text[i] = static_cast<char>('0' + values[i]);
  std::memcpy(p, text, 8);
}

void EncodeDateTime(const Value& value, std::byte* p) {
  std::int64_t ms = 0;
  if (value.kind == ValueKind::kDateTime) {
    ms = value.integer;
  } else if (value.kind == ValueKind::kDate) {
    // The bound is tested before multiplying so days * kMsPerDay cannot overflow.
    if (value.integer > INT64_MAX / kMsPerDay || value.integer < INT64_MIN / kMsPerDay) {
      InvalidDate();
    }
    ms = value.integer * kMsPerDay;
  } else {
    Mismatch();
  }
  const DateTime moment{ms};
  // CheckYear keeps the day count small enough that day + kJulianEpoch fits the 32-bit store.
  const std::int64_t days = moment.DatePart().days;
  CheckYear(days);
  StoreLe32(p, static_cast<std::uint32_t>(days + kJulianEpoch));
  StoreLe32(p + 4, static_cast<std::uint32_t>(moment.MsOfDay()));
}

void EncodeLogical(const Value& value, std::byte* p) {
  if (value.kind != ValueKind::kLogical) Mismatch();
  p[0] = value.logical ? std::byte{'T'} : std::byte{'F'};
}

}  // namespace

void EncodeValue(const Layout& layout, const FieldDescriptor& field, const Value& value,
                 std::byte* record) {
  // EncodeBlank sets the null bit where the field has one; without one the field just takes its
  // blank value.
  if (value.is_null()) {
    EncodeBlank(layout, field, record, true);
    return;
  }
  std::byte* p = record + field.offset;
  switch (field.type) {
    case FieldType::kCharacter:
    case FieldType::kVarchar:
    case FieldType::kVarbinary:
      // Text fields accept only character values; numbers and dates are not converted.
      if (value.kind != ValueKind::kCharacter) Mismatch();
      EncodeText(field, layout, value.text, record);
      break;
    case FieldType::kNumeric:
    case FieldType::kFloat:
      EncodeDecimalText(field, value, p);
      break;
    case FieldType::kInteger:
      EncodeInteger(value, p);
      break;
    case FieldType::kDouble:
      EncodeDouble(value, p);
      break;
    case FieldType::kCurrency:
      EncodeCurrency(value, p);
      break;
    case FieldType::kDate:
      EncodeDate(value, p);
      break;
    case FieldType::kDateTime:
      EncodeDateTime(value, p);
      break;
    case FieldType::kLogical:
      EncodeLogical(value, p);
      break;
    case FieldType::kMemo:
    case FieldType::kGeneral:
    case FieldType::kBlob:
      throw Error("Internal error: memo field '" + field.name + "' encoded without its memo file.");
  }
  // Each successful non-null write clears the null bit, which may have been set before.
  SetBit(layout, record, field.null_bit, false);
}

void EncodeMemoBlock(const Layout& layout, const FieldDescriptor& field, std::uint32_t block,
                     std::byte* record) {
  std::byte* p = record + field.offset;
  if (field.length == 4) {
    StoreLe32(p, block);
  } else {
    // Digit pointers are right-aligned in spaces: block 42 at width 10 gives 8 spaces and then
    // "42". Block 0 leaves all spaces.
    std::memset(p, ' ', field.length);
    if (block != 0) {
      const std::string digits = std::to_string(block);
      std::memcpy(p + field.length - digits.size(), digits.data(), digits.size());
    }
  }
  SetBit(layout, record, field.null_bit, false);
}

}  // namespace vel::db::dbf
