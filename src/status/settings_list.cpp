/*
 * Keeps the settings as an ordered list searched linearly by exact name; Set replaces the first
 * matching row, so names never repeat.
 */
#include "status/settings_list.h"

namespace vel {

std::string SettingsList::Get(std::string_view name) const {
  for (const auto& [row_name, value] : rows_) {
    if (row_name == name) return value;
  }
  return {};
}

void SettingsList::Set(std::string_view name, std::string_view value) {
  for (auto& [row_name, row_value] : rows_) {
    if (row_name == name) {
      row_value = value;
      return;
    }
  }
  rows_.emplace_back(std::string(name), std::string(value));
}

}  // namespace vel
