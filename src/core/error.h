// The failure type of the whole service.
//
// Answers to the booking server show a failure's kind by name (for example
// "EIdHTTPProtocolException message: HTTP/1.1 404 Not Found *"), so every failure carries its
// kind beside its message. Subclasses add detail that a particular catcher needs.
#pragma once

#include <stdexcept>
#include <string>

namespace vel {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, std::string kind = "Exception")
      : std::runtime_error(message), kind_(std::move(kind)) {}
  const std::string& kind() const noexcept { return kind_; }

 private:
  std::string kind_;
};

// The kind name of any exception: an Error's own kind, "Exception" for anything else.
inline std::string KindOf(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->kind();
  return "Exception";
}

}  // namespace vel
