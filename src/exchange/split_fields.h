// SplitFields: a reply cut into its ten fields.
#pragma once

#include <string>

#include "exchange/reply_fields.h"

namespace vel {

// Splits `text` at every `separator` into fields 1, 2, ...; a field the text does not reach
// stays empty. Consumes the text: afterwards it holds what was stored in the last field
// filled. Fields beyond the tenth are dropped, never stored.
ReplyFields SplitFields(std::string& text, char separator);

}  // namespace vel
