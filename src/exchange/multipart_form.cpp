/*
 * Builds the multipart/form-data body by hand: the constructor derives the boundary from the
 * creation time, AddField appends checked fields in order, and Body writes each part followed by
 * the closing line. ContentLength reaches the same byte count by arithmetic alone, through
 * PartOverhead, so a request head can state the length without building the body. Body also
 * reserves exactly that count, so any change to the bytes Body writes must be matched in
 * PartOverhead or the closing-line sum.
 */
#include "exchange/multipart_form.h"

#include <cstdio>

#include "core/error.h"

namespace vel::exchange {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kDispositionStart = "Content-Disposition: form-data; name=\"";

// Bytes a part adds beyond its value. With a 23-byte boundary and the name "soft": 27 for the
// delimiter line, 38+4+1+2=45 for the disposition line, 2 for the empty line and 2 after the
// value, giving 76.
std::uint64_t PartOverhead(const MultipartForm::Field& field, std::size_t boundary_size) {
  return 2 + boundary_size + kCrLf.size()                                   // delimiter line
         + kDispositionStart.size() + field.name.size() + 1 + kCrLf.size()  // disposition
         + kCrLf.size()                                                     // empty line
         + kCrLf.size();                                                    // after the value
}

}  // namespace

std::string BoundaryFor(DateTime created) {
  const CivilDate date = created.Civil();
  const CivilTime time = created.TimeOfDay();
  char digits[32];
  // Six two-digit fields and a three-digit millisecond make 15 digits, so the result is 23 bytes.
  // The double modulo keeps the year in 0-99 even if % yields a negative value: 1999 gives 99.
  std::snprintf(digits, sizeof(digits), "%02d%02d%02d%02d%02d%02d%03d", date.month, date.day,
                ((date.year % 100) + 100) % 100, time.hour, time.minute, time.second,
                time.millisecond);
  return "--------" + std::string(digits);
}

MultipartForm::MultipartForm(DateTime created) : boundary_(BoundaryFor(created)) {}

void MultipartForm::AddField(std::string_view name, std::string value) {
  for (const char c : name) {
    // Casting to unsigned char makes bytes above 127 compare as large values instead of negative
    // ones, so they are refused by the range test.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"') {
      throw Error("A form field name must be plain printable ASCII without a double quote");
    }
  }
  fields_.push_back(Field{std::string(name), std::move(value)});
}

std::string MultipartForm::ContentType() const {
  return "multipart/form-data; boundary=" + boundary_;
}

std::uint64_t MultipartForm::ContentLength() const {
  // The closing line "--" boundary "--" CR LF: 29 bytes for a 23-byte boundary. A form with no
  // fields has exactly this length, and Body then writes only this line.
  std::uint64_t length = 2 + boundary_.size() + 2 + kCrLf.size();  // closing line
  for (const Field& field : fields_) {
    length += PartOverhead(field, boundary_.size()) + field.value.size();
  }
  return length;
}

std::string MultipartForm::Body() const {
  std::string body;
  // Reserving ContentLength means the appends below do not reallocate.
  body.reserve(static_cast<std::size_t>(ContentLength()));
  for (const Field& field : fields_) {
    body.append("--").append(boundary_).append(kCrLf);
    body.append(kDispositionStart).append(field.name).append("\"").append(kCrLf);
    body.append(kCrLf);
    body.append(field.value).append(kCrLf);
  }
  body.append("--").append(boundary_).append("--").append(kCrLf);
  return body;
}

}  // namespace vel::exchange
