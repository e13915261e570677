// The HTTP reply reader on arbitrary server bytes. The first two bytes steer the delivery
// (piece sizes and how the stream ends: close, silence or a reset); the rest is the reply.
// Any outcome but a reply or one of the transport's failures is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exchange/reply_reader.h"
#include "exchange/transport_error.h"

namespace {

class FuzzSource final : public vel::exchange::ReplySource {
 public:
  FuzzSource(std::string_view bytes, std::uint8_t steering)
      : bytes_(bytes), seed_(steering | 1u), end_(steering % 3) {}

  vel::platform::Received Receive(std::span<char> buffer, std::chrono::milliseconds) override {
    if (!bytes_.empty()) {
      // Piece sizes from a tiny generator: 1 to 4096 bytes, often small.
      seed_ = seed_ * 1103515245u + 12345u;
      const std::size_t wanted = 1 + ((seed_ >> 16) % ((seed_ & 0x100) != 0 ? 4096 : 16));
      const std::size_t n = std::min({wanted, buffer.size(), bytes_.size()});
      bytes_.copy(buffer.data(), n);
      bytes_.remove_prefix(n);
      return {vel::platform::ReceiveStatus::kData, n};
    }
    if (end_ == 0) return {vel::platform::ReceiveStatus::kClosed, 0};
    if (end_ == 1) return {vel::platform::ReceiveStatus::kTimedOut, 0};
    throw vel::platform::SocketError(104, "Connection reset by peer");
  }

 private:
  std::string_view bytes_;
  std::uint32_t seed_;
  int end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
  FuzzSource source(reply, data[0]);
  try {
    // Half the inputs run under a size limit that their own bytes may pass.
    const std::uint64_t limit = (data[0] & 0x80) != 0 ? reply.size() / 2 : UINT64_MAX;
    const vel::exchange::Reply result = vel::exchange::ReadReply(source, {}, limit);
    if (result.body.size() > reply.size() || result.body.size() > limit) std::abort();
    vel::exchange::KeepsConnectionOpen(result, true);
    vel::exchange::KeepsConnectionOpen(result, false);
  } catch (const vel::exchange::HttpProtocolError& e) {
    if (e.reply_body().size() > reply.size()) std::abort();
  } catch (const vel::exchange::TransportError& e) {
    if (e.received().size() > reply.size()) std::abort();
  }
  return 0;
}
