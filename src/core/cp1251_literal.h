// Windows-1251 text written in the source as readable UTF-8.
//
// The service's own Russian texts (status values, error messages) must be Windows-1251 bytes;
// "Не обнаружено"_cp1251 converts the literal while compiling, and a character outside the
// code page is a compile error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vel {

namespace cp1251_detail {

// Unicode code points of the bytes 0x80..0xFF; 0 marks the one unassigned byte (0x98).
inline constexpr std::array<std::uint16_t, 128> kHighCodePoints = {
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

consteval char FromCodePoint(std::uint32_t code_point) {
  if (code_point < 0x80) return static_cast<char>(code_point);
  for (std::size_t i = 0; i < kHighCodePoints.size(); ++i) {
    if (kHighCodePoints[i] == code_point) return static_cast<char>(0x80 + i);
  }
  throw "character outside the Windows-1251 code page";
}

template <std::size_t N>
struct Utf8Text {
  char bytes[N]{};
  consteval Utf8Text(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
  }
};

template <std::size_t N>
struct Converted {
  std::array<char, N> bytes{};
  std::size_t size = 0;
};

template <std::size_t N>
consteval Converted<N> Convert(const Utf8Text<N>& text) {
  Converted<N> out;
  std::size_t i = 0;
  while (i + 1 < N) {  // the last byte is the literal's NUL
    const auto b = static_cast<unsigned char>(text.bytes[i]);
    std::uint32_t code_point = 0;
    std::size_t length = 1;
    if (b < 0x80) {
      code_point = b;
    } else if ((b & 0xE0) == 0xC0) {
      code_point = b & 0x1F;
      length = 2;
    } else if ((b & 0xF0) == 0xE0) {
      code_point = b & 0x0F;
      length = 3;
    } else {
      throw "unsupported UTF-8 sequence";
    }
    for (std::size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(text.bytes[i + k]) & 0x3F);
    }
    out.bytes[out.size++] = FromCodePoint(code_point);
    i += length;
  }
  return out;
}

template <Utf8Text Text>
struct Storage {
  static constexpr Converted<sizeof(Text.bytes)> value = Convert(Text);
};

}  // namespace cp1251_detail

// Deliberately not constexpr: clang 14 crashes while diagnosing a failed constant evaluation
// that involves this literal. The conversion itself still happens while compiling.
template <cp1251_detail::Utf8Text Text>
std::string_view operator""_cp1251() {
  const auto& converted = cp1251_detail::Storage<Text>::value;
  return std::string_view(converted.bytes.data(), converted.size);
}

}  // namespace vel

namespace vel {

// The same bytes as an owned text, where a std::string is wanted.
template <cp1251_detail::Utf8Text Text>
std::string operator""_cp1251s() {
  return std::string(operator""_cp1251<Text>());
}

}  // namespace vel
