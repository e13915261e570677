// ReplyFields: the booking server's reply split into its ten fields, numbered 1 to 10.
#pragma once

#include <array>
#include <string>

namespace vel {

inline constexpr int kReplyFieldCount = 10;

class ReplyFields {
 public:
  // Field n, 1 <= n <= 10.
  std::string& operator[](int n) { return fields_.at(static_cast<std::size_t>(n - 1)); }
  const std::string& operator[](int n) const { return fields_.at(static_cast<std::size_t>(n - 1)); }

 private:
  std::array<std::string, kReplyFieldCount> fields_;
};

}  // namespace vel
