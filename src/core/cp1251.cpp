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

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (kLower[Byte(a[i])] != kLower[Byte(b[i])]) return false;
  }
  return true;
}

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

#include <iterator>
#include <mutex>
#include <unordered_map>

#include "core/cp1251_literal.h"

namespace vel::cp1251 {

namespace {

// Unicode code points of the bytes 0x80..0xFF; 0 marks the one unassigned byte (0x98).
constexpr std::uint16_t kHighCodePoints[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // 0xF8
};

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
      const std::uint16_t code_point = kHighCodePoints[b - 0x80];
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
      for (std::size_t k = 0; k < std::size(kHighCodePoints); ++k) {
        if (kHighCodePoints[k] == code_point) {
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

namespace vel {

std::string_view operator""_cp1251(const char* text, std::size_t size) {
  static std::mutex mutex;
  // Keyed by the literal's address: each literal is converted once; nodes never move.
  static std::unordered_map<const char*, std::string> converted;
  std::lock_guard lock(mutex);
  auto [entry, inserted] = converted.try_emplace(text);
  if (inserted) entry->second = cp1251::FromUtf8(std::string_view(text, size));
  return entry->second;
}

std::string operator""_cp1251s(const char* text, std::size_t size) {
  return std::string(operator""_cp1251(text, size));
}

}  // namespace vel
