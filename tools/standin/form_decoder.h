// Reading a multipart form as the booking server does: the stand-in booking server and the
// tests use it to see what the service sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vel::standin {

struct FormField {
  std::string name;
  std::string value;  // raw bytes as sent
};

// The boundary named by a "multipart/form-data; boundary=..." content type.
std::optional<std::string> BoundaryOf(std::string_view content_type);

// The fields of a multipart body, in order. Fails with an Error when the body does not
// follow the layout.
std::vector<FormField> DecodeForm(std::string_view body, std::string_view boundary);

// Inflates a zlib stream; fails with an Error on a damaged stream.
std::string Inflate(std::string_view stream);

}  // namespace vel::standin
