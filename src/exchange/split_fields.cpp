#include "exchange/split_fields.h"

namespace vel {

ReplyFields SplitFields(std::string& text, char separator) {
  ReplyFields fields;
  int i = 1;
  std::size_t position = 0;
  while ((position = text.find(separator)) != std::string::npos) {
    if (i <= kReplyFieldCount) fields[i] = text.substr(0, position);
    text.erase(0, position + 1);
    ++i;
  }
  if (i <= kReplyFieldCount) {
    fields[i] = text;
  } else {
    // The rest belongs to a field beyond the tenth: dropped like the ones before it.
    text = fields[kReplyFieldCount];
  }
  return fields;
}

}  // namespace vel
