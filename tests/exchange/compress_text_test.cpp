/*
 * Checks CompressText against zlib itself. Inflate decompresses a whole zlib stream and requires
 * it to end exactly where its input ends; ReferenceStream builds zlib's one-shot level-9 output.
 * The tests require CompressText's bytes to be identical to that output, to begin with 0x78 0xDA,
 * and to decompress back to the input, for empty, tiny, repetitive and random texts.
 */
#include "exchange/compress_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace vel::exchange {
namespace {

std::string Inflate(const std::string& stream) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  int rc = Z_OK;
  // Inflate fills a 16384-byte buffer per pass and keeps the part written (buffer size minus
  // avail_out). It stops on the first return other than Z_OK.
  while (rc == Z_OK) {
    char buffer[16384];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof(buffer);
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof(buffer) - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  // Leftover input after Z_STREAM_END would mean extra bytes follow the stream.
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
  inflateEnd(&z);
  return out;
}

// zlib's one-shot compress2 uses window bits 15 and memory level 8; at level 9 its output must
// be the very same bytes.
std::string ReferenceStream(const std::string& text) {
  // compressBound is the largest size compress2 can produce, so `out` is big enough. compress2
  // then rewrites `size` to the real length, and resize trims the rest.
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(text.data()), text.size(), 9),
            Z_OK);
  out.resize(size);
  return out;
}

TEST(CompressText, EmptyTextGivesTheEightByteStream) {
  const std::string stream = CompressText("");
  ASSERT_EQ(stream.size(), 8u);
  EXPECT_EQ(stream, std::string("\x78\xDA\x03\x00\x00\x00\x00\x01", 8));
  EXPECT_EQ(Inflate(stream), "");
}

TEST(CompressText, MatchesLevelNineDeflateAndRoundTrips) {
  // The fixed seed makes the inputs the same on every run. About 400000 bytes of repeated rows
  // compress well, while 300000 random bytes barely compress. Both are far larger than Inflate's
  // buffer, so its loop runs many times.
  std::mt19937 random(42);
  std::string export_like;
  while (export_like.size() < 400000) {
    export_like += "20261208\t9:05\t" + std::to_string(random() % 100000) +
                   "\t\xC8\xE2\xE0\xED\xEE\xE2 \xC8\xE2\xE0\xED\r\n";
  }
  std::string noise(300000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  for (const std::string& text : {std::string("pong"), std::string(1, '\0'), export_like, noise}) {
    const std::string stream = CompressText(text);
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(stream[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(stream[1]), 0xDA);
    EXPECT_EQ(stream, ReferenceStream(text)) << "text of " << text.size() << " bytes";
    EXPECT_EQ(Inflate(stream), text);
  }
}

}  // namespace
}  // namespace vel::exchange
