#include "exchange/split_fields.h"

#include <string_view>

namespace vel {

ReplyFields SplitFields(std::string& text, char separator) {
  // One pass over the text: nothing is erased from its front, and once the ten fields are
  // filled the rest is only scanned, so a reply made of a million separators costs one scan.
  ReplyFields fields;
  const std::string_view all(text);
  int i = 1;
  std::size_t start = 0;
  std::size_t position;
  while ((position = all.find(separator, start)) != std::string_view::npos) {
    if (i <= kReplyFieldCount) fields[i].assign(all.substr(start, position - start));
    start = position + 1;
    ++i;
    if (i > kReplyFieldCount) break;
  }
  if (i <= kReplyFieldCount) {
    fields[i].assign(all.substr(start));
    text = fields[i];
  } else {
    // The rest belongs to fields beyond the tenth: dropped without being built.
    text = fields[kReplyFieldCount];
  }
  return fields;
}

}  // namespace vel
