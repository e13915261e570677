/*
 * Builds the transport failures with the fixed messages and kinds that callers show by name. Each
 * function returns the error instead of throwing it, so the caller decides where to throw; only
 * the size and socket messages carry a number.
 */
#include "exchange/transport_error.h"

namespace vel::exchange {

TransportError ReadTimeoutError() { return TransportError("Read Timeout", kReadTimeoutKind); }

TransportError MaxLineLengthError() {
  return TransportError("Max line length exceeded.", kMaxLineKind);
}

TransportError ClosedGracefullyError() {
  return TransportError("Connection Closed Gracefully.", kClosedGracefullyKind);
}

TransportError ReplyTooLargeError(std::uint64_t limit) {
  return TransportError("Reply too large: more than " + std::to_string(limit) + " bytes.",
                        kReplyTooLargeKind);
}

TransportError SocketFailure(const platform::SocketError& error) {
  return TransportError(
      "Socket Error # " + std::to_string(error.number()) + "\r\n" + error.system_message(),
      kSocketErrorKind);
}

}  // namespace vel::exchange
