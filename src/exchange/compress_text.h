// CompressText: the zlib stream that the large form fields carry.
//
// Deflate at level 9 inside the zlib wrapper (window bits 15, memory level 8, default
// strategy), finished with its Adler-32 trailer; the stream starts with 0x78 0xDA. The booking
// server inflates it with a standard zlib decoder.
#pragma once

#include <string>
#include <string_view>

namespace vel::exchange {

// The whole text as one finished zlib stream; an empty text gives the 8-byte empty stream.
std::string CompressText(std::string_view text);

}  // namespace vel::exchange
