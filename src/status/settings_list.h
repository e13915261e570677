// SettingsList: the settings as the running service sees them, read once per start.
//
// An ordered list of name=value rows. Reading an absent name gives the empty text; writing
// an absent name appends a row. Nothing here is ever written back to the status key.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vel {

class SettingsList {
 public:
  std::string Get(std::string_view name) const;
  void Set(std::string_view name, std::string_view value);
  const std::vector<std::pair<std::string, std::string>>& rows() const { return rows_; }

 private:
  std::vector<std::pair<std::string, std::string>> rows_;
};

// The booking server's address when the "server" setting is empty.
inline constexpr const char* kDefaultServer = "http://localhost";

}  // namespace vel
