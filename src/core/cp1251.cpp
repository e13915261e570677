#include "core/cp1251.h"

#include <array>

namespace vel::cp1251 {

namespace {

using Table = std::array<unsigned char, 256>;

struct CasePair {
  unsigned char upper;
  unsigned char lower;
};

// Upper/lower pairs of the letters outside A-Z and А-Я.
constexpr CasePair kExtraPairs[] = {
    {0x80, 0x90},  // Ђ ђ
    {0x81, 0x83},  // Ѓ ѓ
    {0x8A, 0x9A},  // Љ љ
    {0x8C, 0x9C},  // Њ њ
    {0x8D, 0x9D},  // Ќ ќ
    {0x8E, 0x9E},  // Ћ ћ
    {0x8F, 0x9F},  // Џ џ
    {0xA1, 0xA2},  // Ў ў
    {0xA3, 0xBC},  // Ј ј
    {0xA5, 0xB4},  // Ґ ґ
    {0xA8, 0xB8},  // Ё ё
    {0xAA, 0xBA},  // Є є
    {0xAF, 0xBF},  // Ї ї
    {0xB2, 0xB3},  // І і
    {0xBD, 0xBE},  // Ѕ ѕ
};

constexpr Table MakeLower() {
  Table t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<unsigned char>(c + 32);
  for (int c = 0xC0; c <= 0xDF; ++c) t[c] = static_cast<unsigned char>(c + 32);
  for (const auto& p : kExtraPairs) t[p.upper] = p.lower;
  return t;
}

constexpr Table MakeUpper() {
  Table t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<unsigned char>(c - 32);
  for (int c = 0xE0; c <= 0xFF; ++c) t[c] = static_cast<unsigned char>(c - 32);
  for (const auto& p : kExtraPairs) t[p.lower] = p.upper;
  return t;
}

constexpr Table kLower = MakeLower();
constexpr Table kUpper = MakeUpper();

// Upper-case letters in sort order; the letters of other Cyrillic alphabets follow the
// Russian letter they are read like.
constexpr unsigned char kLetterOrder[] = {
    'A',  'B',  'C',  'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
    'N',  'O',  'P',  'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z',
    0xC0,              // А
    0xC1,              // Б
    0xC2,              // В
    0xC3, 0xA5, 0x81,  // Г Ґ Ѓ
    0xC4, 0x80,        // Д Ђ
    0xC5, 0xA8, 0xAA,  // Е Ё Є
    0xC6,              // Ж
    0xC7, 0xBD,        // З Ѕ
    0xC8, 0xB2, 0xAF,  // И І Ї
    0xC9, 0xA3,        // Й Ј
    0xCA, 0x8D,        // К Ќ
    0xCB, 0x8A,        // Л Љ
    0xCC,              // М
    0xCD, 0x8C,        // Н Њ
    0xCE,              // О
    0xCF,              // П
    0xD0,              // Р
    0xD1,              // С
    0xD2, 0x8E,        // Т Ћ
    0xD3, 0xA1,        // У Ў
    0xD4,              // Ф
    0xD5,              // Х
    0xD6,              // Ц
    0xD7, 0x8F,        // Ч Џ
    0xD8,              // Ш
    0xD9,              // Щ
    0xDA,              // Ъ
    0xDB,              // Ы
    0xDC,              // Ь
    0xDD,              // Э
    0xDE,              // Ю
    0xDF,              // Я
};

using WeightTable = std::array<std::uint16_t, 256>;

constexpr WeightTable MakeWeights() {
  WeightTable w{};
  // Every byte that is no letter keeps its code as its weight, below all letters.
  for (int i = 0; i < 256; ++i) w[i] = static_cast<std::uint16_t>(i);
  std::uint16_t next = 256;
  for (unsigned char upper : kLetterOrder) {
    w[upper] = next;
    w[kLower[upper]] = next;
    ++next;
  }
  return w;
}

constexpr WeightTable kWeights = MakeWeights();

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

}  // namespace

char ToLower(char c) { return static_cast<char>(kLower[Byte(c)]); }
char ToUpper(char c) { return static_cast<char>(kUpper[Byte(c)]); }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLower(c);
  return out;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpper(c);
  return out;
}

bool IsLetter(char c) { return kLower[Byte(c)] != kUpper[Byte(c)]; }

std::uint16_t Weight(char c) { return kWeights[Byte(c)]; }

int Compare(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const int d = static_cast<int>(Weight(a[i])) - static_cast<int>(Weight(b[i]));
    if (d != 0) return d;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return Byte(a[i]) < Byte(b[i]) ? -1 : 1;
  }
  return 0;
}

}  // namespace vel::cp1251

#include "core/cp1251_literal.h"

namespace vel::cp1251 {

namespace {

void AppendUtf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

std::string ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      const std::uint16_t code_point = cp1251_detail::kHighCodePoints[b - 0x80];
      AppendUtf8(out, code_point == 0 ? 0xFFFD : code_point);
    }
  }
  return out;
}

std::string FromUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    if (i + length > text.size()) length = text.size() - i;
    std::uint32_t code_point = length == 1 ? b : b & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    char mapped = '?';
    if (code_point < 0x80) {
      mapped = static_cast<char>(code_point);
    } else {
      for (std::size_t k = 0; k < cp1251_detail::kHighCodePoints.size(); ++k) {
        if (cp1251_detail::kHighCodePoints[k] == code_point) {
          mapped = static_cast<char>(0x80 + k);
          break;
        }
      }
    }
    out += mapped;
  }
  return out;
}

}  // namespace vel::cp1251
