// Base64 with the RFC 2045 alphabet and "=" padding, on one line (no line breaks), as the
// Proxy-Authorization header carries it.
#pragma once

#include <string>
#include <string_view>

namespace vel::exchange {

std::string Base64Encode(std::string_view bytes);

}  // namespace vel::exchange
