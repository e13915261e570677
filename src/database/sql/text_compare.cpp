/*
 * Implements padded text equality, collation ordering and LIKE matching. PaddedCompare orders
 * first by the cp1251 collation weights and only then by raw bytes. LikePattern compiles a pattern
 * once into pieces and, when the pattern is %text%, into a plain substring that Matches searches
 * for.
 */
#include "database/sql/text_compare.h"

#include <cstring>
#include <vector>

#include "core/cp1251.h"

namespace vel::db::sql {

namespace {

std::string_view RightTrimBlanks(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

}  // namespace

bool PaddedEqual(std::string_view a, std::string_view b) {
  // After the swap a is the longer text. For "AB  " against "AB" the first two bytes match and the
  // rest are blanks, so the texts are equal.
  if (a.size() < b.size()) std::swap(a, b);
  if (std::memcmp(a.data(), b.data(), b.size()) != 0) return false;
  for (std::size_t i = b.size(); i < a.size(); ++i) {
    if (a[i] != ' ') return false;
  }
  return true;
}

int PaddedCompare(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  // Positions past the end read as blanks, which is the padding.
  auto at = [](std::string_view text, std::size_t i) { return i < text.size() ? text[i] : ' '; };
  for (std::size_t i = 0; i < n; ++i) {
    const int d =
        static_cast<int>(cp1251::Weight(at(a, i))) - static_cast<int>(cp1251::Weight(at(b, i)));
    if (d != 0) return d;
  }
  // This second pass runs only when every weight tied. If 'a' and 'A' weigh alike, the bytes 0x61
  // and 0x41 decide, and "a" sorts after "A". The unsigned cast makes bytes above 0x7F sort after
  // ASCII bytes.
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(at(a, i));
    const auto y = static_cast<unsigned char>(at(b, i));
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

LikePattern::LikePattern(std::string_view pattern, int escape) {
  pattern = RightTrimBlanks(pattern);
  pieces_.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // An escape byte that ends the pattern has nothing to protect, so it is read as an ordinary
    // byte (or as % or _).
    if (escape >= 0 && static_cast<unsigned char>(c) == escape && i + 1 < pattern.size()) {
      pieces_.push_back({Kind::kByte, pattern[++i]});
    } else if (c == '%') {
      // Consecutive % collapse into one run, so "a%%b" compiles like "a%b".
      if (pieces_.empty() || pieces_.back().kind != Kind::kRun) {
        pieces_.push_back({Kind::kRun, 0});
      }
    } else if (c == '_') {
      pieces_.push_back({Kind::kOne, 0});
    } else {
      pieces_.push_back({Kind::kByte, c});
    }
  }
  // "%abc%" gives run, a, b, c, run and the needle "abc". "%a_c%" has a kOne inside and keeps the
  // general matcher; its needle is still built but is read only when contains_ holds.
  if (pieces_.size() >= 3 && pieces_.front().kind == Kind::kRun &&
      pieces_.back().kind == Kind::kRun) {
    contains_ = true;
    for (std::size_t i = 1; i + 1 < pieces_.size(); ++i) {
      if (pieces_[i].kind != Kind::kByte) contains_ = false;
      needle_ += pieces_[i].byte;
    }
  }
}

bool LikePattern::Matches(std::string_view value) const {
  value = RightTrimBlanks(value);
  if (contains_) return value.find(needle_) != std::string_view::npos;
  // Greedy matching with one back-tracking point, the last run seen: linear for the usual
  // patterns, at worst value length times pattern length.
  std::size_t v = 0;
  std::size_t p = 0;
  std::size_t run_piece = std::string_view::npos;
  std::size_t run_value = 0;
  while (v < value.size()) {
    if (p < pieces_.size() && pieces_[p].kind == Kind::kRun) {
      run_piece = p++;
      run_value = v;
      continue;
    }
    if (p < pieces_.size() && (pieces_[p].kind == Kind::kOne ||
                               (pieces_[p].kind == Kind::kByte && pieces_[p].byte == value[v]))) {
      ++p;
      ++v;
      continue;
    }
    // On a mismatch with no run seen, the match fails. Otherwise the last run absorbs one more
    // value byte and the pieces after it are retried. With "a%c" on "abc", 'b' fails against 'c',
    // the run takes 'b', and then 'c' matches.
    if (run_piece == std::string_view::npos) return false;
    p = run_piece + 1;
    v = ++run_value;
  }
  while (p < pieces_.size() && pieces_[p].kind == Kind::kRun) ++p;
  return p == pieces_.size();
}

}  // namespace vel::db::sql
