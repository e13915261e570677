#include "support/memory_status_key.h"

#include "core/error.h"

namespace vel::testing {

std::string MemoryStatusKey::Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return folded;
}

std::string MemoryStatusKey::ReadString(std::string_view name) {
  const auto value = ReadValue(name);
  if (!value) return {};
  if (value->type != platform::ValueType::kString &&
      value->type != platform::ValueType::kExpandString) {
    throw Error("Invalid data type for '" + std::string(name) + "'");
  }
  return value->data.substr(0, value->data.find('\0'));
}

void MemoryStatusKey::WriteString(std::string_view name, std::string_view text) {
  WriteValue(name, platform::ValueType::kString, text);
}

void MemoryStatusKey::WriteValue(std::string_view name, platform::ValueType type,
                                 std::string_view data) {
  std::lock_guard lock(mutex_);
  if (refuse_all_ || refused_.count(Folded(name)) > 0) {
    throw Error("Failed to set data for '" + std::string(name) + "'");
  }
  values_[Folded(name)] = platform::StoredValue{std::string(name), type, std::string(data)};
  writes_.emplace_back(name);
}

bool MemoryStatusKey::RemoveValue(std::string_view name) {
  std::lock_guard lock(mutex_);
  return values_.erase(Folded(name)) > 0;
}

std::optional<platform::StoredValue> MemoryStatusKey::ReadValue(std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(Folded(name));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::vector<platform::StoredValue> MemoryStatusKey::ListValues() {
  std::lock_guard lock(mutex_);
  std::vector<platform::StoredValue> list;
  for (const auto& [name, value] : values_) list.push_back(value);
  return list;
}

void MemoryStatusKey::RefuseWrites(const std::string& name) {
  std::lock_guard lock(mutex_);
  refused_.insert(Folded(name));
}

std::vector<std::string> MemoryStatusKey::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void MemoryStatusKey::ClearWrites() {
  std::lock_guard lock(mutex_);
  writes_.clear();
}

std::string MemoryStatusKey::Get(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(Folded(name));
  return it == values_.end() ? std::string() : it->second.data;
}

bool MemoryStatusKey::Has(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return values_.count(Folded(name)) > 0;
}

}  // namespace vel::testing
