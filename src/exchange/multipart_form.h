// The form that every exchange cycle posts: an ordered list of named byte-string values sent
// as "multipart/form-data".
//
// The body is built by hand because the booking server's parser was written against exactly
// these bytes: parts with a Content-Disposition line and nothing else, values unescaped and
// unencoded (compressed fields travel as raw bytes), and a boundary made of the creation time.
// The boundary is never compared with the values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.h"

namespace vel::exchange {

// "--------" followed by the moment as mmddyyhhnnsszzz (month, day, two-digit year, hour
// 00-23, minute, second, millisecond): 23 characters.
std::string BoundaryFor(DateTime created);

class MultipartForm {
 public:
  struct Field {
    std::string name;
    std::string value;
  };

  // `created` is the local time at which the form is made (the caller's clock).
  explicit MultipartForm(DateTime created);

  // Appends a field. Names are plain words chosen by the program; a name holding a double
  // quote, a control character or a byte above 127 is refused, since it would break the part
  // header. The value may hold any bytes.
  void AddField(std::string_view name, std::string value);

  const std::string& boundary() const noexcept { return boundary_; }
  const std::vector<Field>& fields() const noexcept { return fields_; }

  // "multipart/form-data; boundary=" + boundary.
  std::string ContentType() const;
  // The length of Body(), computed without building it.
  std::uint64_t ContentLength() const;
  // For each field: "--" boundary CR LF, the Content-Disposition line, an empty line, the value
  // and CR LF; then "--" boundary "--" CR LF.
  std::string Body() const;

 private:
  std::string boundary_;
  std::vector<Field> fields_;
};

}  // namespace vel::exchange
