/*
 * Compresses a text into one finished zlib stream. Deflater owns the z_stream and ends it on every
 * exit, throws included. CompressText feeds input in slices and grows the output 64 KiB at a time
 * until deflate reports the end of the stream.
 */
#include "exchange/compress_text.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "core/error.h"

namespace vel::exchange {

namespace {

constexpr std::size_t kOutputStep = 64 * 1024;

class Deflater {
 public:
  Deflater() {
    const int rc = deflateInit2(&stream_, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) throw Error("Cannot start zlib compression (" + std::to_string(rc) + ")");
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
};

}  // namespace

std::string CompressText(std::string_view text) {
  Deflater deflater;
  z_stream& stream = deflater.stream();
  std::string output;
  const auto* next_in = reinterpret_cast<const Bytef*>(text.data());
  std::size_t left_in = text.size();
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (stream.avail_in == 0 && left_in > 0) {
      // zlib counts input in 32-bit units; larger texts go in slices.
      const std::size_t slice = std::min<std::size_t>(left_in, std::numeric_limits<uInt>::max());
      stream.next_in = const_cast<Bytef*>(next_in);
      stream.avail_in = static_cast<uInt>(slice);
      next_in += slice;
      left_in -= slice;
    }
    const std::size_t used = output.size();
    output.resize(used + kOutputStep);
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + used);
    stream.avail_out = static_cast<uInt>(kOutputStep);
    // Z_FINISH is requested once the last slice has been handed over. zlib may still need several
    // calls to drain it, and each call gets a fresh output step.
    rc = deflate(&stream, left_in == 0 ? Z_FINISH : Z_NO_FLUSH);
    // Shrinks output back to the bytes deflate actually wrote in this call.
    output.resize(used + (kOutputStep - stream.avail_out));
    // Z_BUF_ERROR only means that no progress was possible in this call, so the loop goes on.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      throw Error("zlib compression failed (" + std::to_string(rc) + ")");
    }
  }
  return output;
}

}  // namespace vel::exchange
