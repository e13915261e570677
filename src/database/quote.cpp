#include "database/quote.h"

#include <algorithm>

namespace vel::db {

namespace {

struct Delimiters {
  char open;
  char close;
};

constexpr Delimiters kDelimiters[] = {{'\'', '\''}, {'"', '"'}, {'[', ']'}};

}  // namespace

std::string QuoteLiteral(std::string_view bytes) {
  std::string literal;
  literal.reserve(bytes.size() + 2);
  std::size_t pos = 0;
  do {
    // The delimiter that encloses the longest piece from here on; every byte is enclosed by
    // at least two of the three, so each piece holds at least one byte.
    const Delimiters* best = nullptr;
    std::size_t best_end = pos;
    for (const auto& d : kDelimiters) {
      const std::size_t end = std::min(bytes.find(d.close, pos), bytes.size());
      if (best == nullptr || end > best_end) {
        best = &d;
        best_end = end;
      }
    }
    if (!literal.empty()) literal += '+';
    literal += best->open;
    literal.append(bytes.substr(pos, best_end - pos));
    literal += best->close;
    pos = best_end;
  } while (pos < bytes.size());
  return literal;
}

}  // namespace vel::db
