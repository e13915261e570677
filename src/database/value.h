// A typed value of the clinic database: what a field holds and what expressions compute.
//
// Character covers every text-like field (C, V, M and their binary forms): the bytes as
// stored, trailing blanks included. Integers (I) are kInteger; N, F and B fields are
// kNumeric (a double: the desk program's numbers have at most 20 digits); Y is kCurrency in
// ten-thousandths; dates count days and date-times milliseconds from 1970-01-01 (core/datetime.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/datetime.h"

namespace vel::db {

enum class ValueKind : std::uint8_t {
  kNull,
  kCharacter,
  kNumeric,
  kInteger,
  kCurrency,
  kDate,
  kDateTime,
  kLogical,
};

struct Value {
  ValueKind kind = ValueKind::kNull;
  bool logical = false;      // kLogical
  std::int64_t integer = 0;  // kInteger; kCurrency (x 10000); kDate (days); kDateTime (ms)
  double number = 0;         // kNumeric
  std::string text;          // kCharacter

  static Value Null() { return Value{}; }
  static Value Character(std::string bytes) {
    Value v;
    v.kind = ValueKind::kCharacter;
    v.text = std::move(bytes);
    return v;
  }
  static Value Numeric(double n) {
    Value v;
    v.kind = ValueKind::kNumeric;
    v.number = n;
    return v;
  }
  static Value Integer(std::int64_t n) {
    Value v;
    v.kind = ValueKind::kInteger;
    v.integer = n;
    return v;
  }
  static Value Currency(std::int64_t ten_thousandths) {
    Value v;
    v.kind = ValueKind::kCurrency;
    v.integer = ten_thousandths;
    return v;
  }
  static Value FromDate(Date d) {
    Value v;
    v.kind = ValueKind::kDate;
    v.integer = d.days;
    return v;
  }
  static Value FromDateTime(DateTime t) {
    Value v;
    v.kind = ValueKind::kDateTime;
    v.integer = t.ms;
    return v;
  }
  static Value Logical(bool b) {
    Value v;
    v.kind = ValueKind::kLogical;
    v.logical = b;
    return v;
  }

  bool is_null() const { return kind == ValueKind::kNull; }
  Date date() const { return Date{integer}; }
  DateTime date_time() const { return DateTime{integer}; }
};

}  // namespace vel::db
