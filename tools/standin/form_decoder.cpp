/*
 * Decodes what the service sends: the boundary named in a Content-Type header, the name and value
 * of each part of a multipart form body, and zlib streams. Malformed input throws Error instead of
 * giving a partial result.
 */
#include "standin/form_decoder.h"

#include <zlib.h>

#include "core/error.h"

namespace vel::standin {

std::optional<std::string> BoundaryOf(std::string_view content_type) {
  const std::string_view key = "boundary=";
  const auto at = content_type.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  // The boundary runs from "boundary=" to the next ';', with enclosing double quotes dropped:
  // 'multipart/form-data; boundary="xyz"' gives xyz. An empty boundary counts as none.
  std::string_view boundary = content_type.substr(at + key.size());
  const auto end = boundary.find(';');
  if (end != std::string_view::npos) boundary = boundary.substr(0, end);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  if (boundary.empty()) return std::nullopt;
  return std::string(boundary);
}

std::vector<FormField> DecodeForm(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  // A part's value ends at the CR LF before the next delimiter, so that CR LF never belongs to the
  // value.
  const std::string separator = "\r\n" + delimiter;
  if (body.substr(0, delimiter.size()) != delimiter) {
    throw Error("the form does not begin with its boundary");
  }
  std::vector<FormField> fields;
  std::size_t at = delimiter.size();
  while (true) {
    // A delimiter followed by "--" is the closing one, either followed by CR LF or at the very end
    // of the body.
    if (body.substr(at, 4) == "--\r\n" || body.substr(at) == "--") return fields;
    if (body.substr(at, 2) != "\r\n") throw Error("a boundary line is not ended by CR LF");
    at += 2;
    const auto headers_end = body.find("\r\n\r\n", at);
    if (headers_end == std::string_view::npos) throw Error("a part has no end of its headers");
    const std::string_view headers = body.substr(at, headers_end - at);
    const std::string_view name_key = "name=\"";
    const auto name_at = headers.find(name_key);
    // Only the name is read from a part's headers; any filename or content type is ignored.
    if (name_at == std::string_view::npos) throw Error("a part has no name");
    const auto name_end = headers.find('"', name_at + name_key.size());
    if (name_end == std::string_view::npos) throw Error("a part's name is not closed");
    const std::size_t value_at = headers_end + 4;
    const auto value_end = body.find(separator, value_at);
    if (value_end == std::string_view::npos) throw Error("a part is not closed by the boundary");
    fields.push_back(FormField{std::string(headers.substr(name_at + name_key.size(),
                                                          name_end - name_at - name_key.size())),
                               std::string(body.substr(value_at, value_end - value_at))});
    // at now points just past the next delimiter, at its "--" or CR LF.
    at = value_end + separator.size();
  }
}

std::string Inflate(std::string_view stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw Error("zlib cannot start inflating");
  // zlib's input pointer is not const, but inflate only reads through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  char buffer[65536];
  int rc = Z_OK;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      throw Error("the compressed field is damaged");
    }
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (rc != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  // Input that runs out before the stream's end marker is reported instead of being returned half
  // inflated.
  if (rc != Z_STREAM_END) throw Error("the compressed field is cut short");
  return out;
}

}  // namespace vel::standin
