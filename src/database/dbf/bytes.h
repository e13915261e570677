// Little- and big-endian integers inside byte buffers of the table files.
//
// The .dbf header and records are little-endian; the .fpt memo file is big-endian. Callers
// check the bounds; these only move bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vel::db::dbf {

// Byte 0 is the low byte: bytes 34 12 give 0x1234.
inline std::uint16_t LoadLe16(const std::byte* p) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) |
                                    (std::to_integer<unsigned>(p[1]) << 8));
}

// Bytes 01 02 03 04 give 0x04030201; each byte is widened to 32 bits before the shift.
inline std::uint32_t LoadLe32(const std::byte* p) {
  return std::to_integer<std::uint32_t>(p[0]) | (std::to_integer<std::uint32_t>(p[1]) << 8) |
         (std::to_integer<std::uint32_t>(p[2]) << 16) |
         (std::to_integer<std::uint32_t>(p[3]) << 24);
}

// The first four bytes are the low 32 bits.
inline std::uint64_t LoadLe64(const std::byte* p) {
  return static_cast<std::uint64_t>(LoadLe32(p)) |
         (static_cast<std::uint64_t>(LoadLe32(p + 4)) << 32);
}

// Most significant byte first: bytes 01 02 03 04 give 0x01020304.
inline std::uint32_t LoadBe32(const std::byte* p) {
  return (std::to_integer<std::uint32_t>(p[0]) << 24) |
         (std::to_integer<std::uint32_t>(p[1]) << 16) |
         (std::to_integer<std::uint32_t>(p[2]) << 8) | std::to_integer<std::uint32_t>(p[3]);
}

inline std::uint16_t LoadBe16(const std::byte* p) {
  return static_cast<std::uint16_t>((std::to_integer<unsigned>(p[0]) << 8) |
                                    std::to_integer<unsigned>(p[1]));
}

inline void StoreLe16(std::byte* p, std::uint16_t v) {
  p[0] = static_cast<std::byte>(v & 0xFF);
  p[1] = static_cast<std::byte>(v >> 8);
}

// Low byte first, the inverse of LoadLe32.
inline void StoreLe32(std::byte* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}

inline void StoreLe64(std::byte* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}

// High byte first, the inverse of LoadBe32.
inline void StoreBe32(std::byte* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::byte>((v >> (8 * (3 - i))) & 0xFF);
}

inline void StoreBe16(std::byte* p, std::uint16_t v) {
  p[0] = static_cast<std::byte>(v >> 8);
  p[1] = static_cast<std::byte>(v & 0xFF);
}

// memcpy moves the 64 bits into the double unchanged, so no numeric conversion takes place.
inline double LoadDouble(const std::byte* p) {
  const std::uint64_t bits = LoadLe64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The inverse of LoadDouble: the double's bits are stored as a little-endian 64-bit integer.
inline void StoreDouble(std::byte* p, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  StoreLe64(p, bits);
}

// Both casts keep the bit pattern, so chars above 0x7F round-trip.
inline std::byte Byte(char c) { return static_cast<std::byte>(c); }
inline char Char(std::byte b) { return static_cast<char>(b); }

}  // namespace vel::db::dbf
