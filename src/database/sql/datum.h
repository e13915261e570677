// What an expression yields while a row is evaluated, and the per-row storage for the texts
// that evaluation makes.
//
// A Datum is a Value whose text is a view: into the record being read, a literal of the
// statement, or a Scratch text. Scanning a large table therefore allocates nothing per row
// once the scratch texts have grown to their working size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "database/value.h"

namespace vel::db::sql {

struct Datum {
  ValueKind kind = ValueKind::kNull;
  bool logical = false;
  std::int64_t integer = 0;  // kInteger; kCurrency (x 10000); kDate (days); kDateTime (ms)
  double number = 0;         // kNumeric
  std::string_view text;     // kCharacter

  bool is_null() const { return kind == ValueKind::kNull; }
  bool is_text() const { return kind == ValueKind::kCharacter; }
  bool is_number() const {
    return kind == ValueKind::kInteger || kind == ValueKind::kNumeric ||
           kind == ValueKind::kCurrency;
  }
  bool is_true() const { return kind == ValueKind::kLogical && logical; }

  static Datum Null() { return Datum{}; }
  static Datum Text(std::string_view text) {
    Datum d;
    d.kind = ValueKind::kCharacter;
    d.text = text;
    return d;
  }
  static Datum Integer(std::int64_t n) {
    Datum d;
    d.kind = ValueKind::kInteger;
    d.integer = n;
    return d;
  }
  static Datum Numeric(double n) {
    Datum d;
    d.kind = ValueKind::kNumeric;
    d.number = n;
    return d;
  }
  static Datum Logical(bool b) {
    Datum d;
    d.kind = ValueKind::kLogical;
    d.logical = b;
    return d;
  }
  static Datum FromDate(std::int64_t days) {
    Datum d;
    d.kind = ValueKind::kDate;
    d.integer = days;
    return d;
  }
  static Datum FromDateTime(std::int64_t ms) {
    Datum d;
    d.kind = ValueKind::kDateTime;
    d.integer = ms;
    return d;
  }
};

// A view of `value`; valid while `value` lives unchanged.
inline Datum ViewOf(const Value& value) {
  Datum d;
  d.kind = value.kind;
  d.logical = value.logical;
  d.integer = value.integer;
  d.number = value.number;
  d.text = value.text;
  return d;
}

// A Value that owns a copy of the datum's text.
inline Value ValueOf(const Datum& d) {
  Value v;
  v.kind = d.kind;
  v.logical = d.logical;
  v.integer = d.integer;
  v.number = d.number;
  v.text = std::string(d.text);
  return v;
}

// Texts made while one row is evaluated. They stay valid until Reset, which the scan calls
// before the next row; their buffers are reused, so a warm scratch allocates nothing.
class Scratch {
 public:
  // A new empty text that stays where it is until Reset.
  std::string& NewText() {
    if (used_ == texts_.size()) texts_.emplace_back();
    std::string& text = texts_[used_++];
    text.clear();
    return text;
  }
  // Takes over `text` (a value read from a memo, for example) until Reset.
  std::string_view Keep(std::string&& text) {
    std::string& kept = NewText();
    kept.swap(text);
    return kept;
  }
  void Reset() { used_ = 0; }
  // Bytes the texts hold now, in use or kept for reuse.
  std::size_t HeldBytes() const {
    std::size_t held = 0;
    for (const std::string& text : texts_) held += text.capacity();
    return held;
  }

 private:
  std::deque<std::string> texts_;
  std::size_t used_ = 0;
};

}  // namespace vel::db::sql
