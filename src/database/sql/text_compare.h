// Comparison of texts as the dialect defines it.
//
// Texts compare as if the shorter were padded with blanks to the length of the longer, so
// trailing blanks never matter and '' equals a blank field. Order follows the Russian
// collation of Windows-1251 (core/cp1251.h: case-insensitive, Ё right after Е), with the
// bytes as the tie-break, so texts that differ only in letter case still have a fixed order
// and only texts equal byte for byte (after padding) compare equal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vel::db::sql {

bool PaddedEqual(std::string_view a, std::string_view b);
// <0, 0 or >0.
int PaddedCompare(std::string_view a, std::string_view b);

// A LIKE pattern: % matches any run of bytes, _ any one byte, and the byte `escape` (when
// not -1) makes the next pattern byte literal. Trailing blanks of the pattern and of the
// value are ignored; letter case matters, as with =. Compiled once per statement.
class LikePattern {
 public:
  explicit LikePattern(std::string_view pattern, int escape = -1);
  bool Matches(std::string_view value) const;

 private:
  enum class Kind : unsigned char { kByte, kOne, kRun };
  struct Piece {
    Kind kind;
    char byte;
  };
  std::vector<Piece> pieces_;
  bool contains_ = false;  // the pattern is %text% with plain bytes between
  std::string needle_;
};

inline bool Like(std::string_view value, std::string_view pattern, int escape = -1) {
  return LikePattern(pattern, escape).Matches(value);
}

}  // namespace vel::db::sql
