/*
 * Implements an in-memory status store for tests whose names ignore ASCII letter case: each key is
 * the folded name, while the stored value keeps the name as written. Every successful Put appends
 * the given names to writes_, and writes can be refused for single names or all at once. One mutex
 * guards all state, so tests may read it from another thread.
 */
#include "support/memory_status_key.h"

namespace vel::testing {

std::string MemoryStatusStore::Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return folded;
}

std::optional<platform::StoredValue> MemoryStatusStore::Get(std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(Folded(name));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// All or nothing: every name is checked before anything is written, so one refused name leaves the
// store unchanged and returns false. If a batch holds the same name twice, the last value wins and
// both are logged.
bool MemoryStatusStore::Put(std::span<const platform::StoredValue> values) {
  std::lock_guard lock(mutex_);
  for (const auto& value : values) {
    if (refuse_all_ || refused_.count(Folded(value.name)) > 0) return false;
  }
  for (const auto& value : values) {
    values_[Folded(value.name)] = value;
    writes_.push_back(value.name);
  }
  return true;
}

// Removal ignores refusals and is not logged in writes_.
bool MemoryStatusStore::Remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  return values_.erase(Folded(name)) > 0;
}

std::vector<platform::StoredValue> MemoryStatusStore::List() {
  std::lock_guard lock(mutex_);
  std::vector<platform::StoredValue> list;
  for (const auto& [name, value] : values_) list.push_back(value);
  return list;
}

void MemoryStatusStore::RefuseWrites(const std::string& name) {
  std::lock_guard lock(mutex_);
  refused_.insert(Folded(name));
}

void MemoryStatusStore::RefuseAllWrites(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_all_ = refuse;
}

std::vector<std::string> MemoryStatusStore::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void MemoryStatusStore::ClearWrites() {
  std::lock_guard lock(mutex_);
  writes_.clear();
}

// Returns "" for both an absent name and empty data; Has tells them apart.
std::string MemoryStatusStore::Data(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(Folded(name));
  return it == values_.end() ? std::string() : it->second.data;
}

bool MemoryStatusStore::Has(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return values_.count(Folded(name)) > 0;
}

}  // namespace vel::testing
