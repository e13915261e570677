// An in-memory status key for tests: records the order of writes and can refuse writes of
// chosen values, as a registry or a full disk would.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/status_key.h"

namespace vel::testing {

class MemoryStatusKey final : public platform::StatusKey {
 public:
  std::string ReadString(std::string_view name) override;
  void WriteString(std::string_view name, std::string_view text) override;
  void WriteValue(std::string_view name, platform::ValueType type, std::string_view data) override;
  bool RemoveValue(std::string_view name) override;
  std::optional<platform::StoredValue> ReadValue(std::string_view name) override;
  std::vector<platform::StoredValue> ListValues() override;

  // Writes of this value name fail with "Failed to set data for '<name>'".
  void RefuseWrites(const std::string& name);
  // Every write fails.
  void RefuseAllWrites(bool refuse) { refuse_all_ = refuse; }
  // Names written, in order.
  std::vector<std::string> writes() const;
  void ClearWrites();
  // The value, or "" when missing (no type check).
  std::string Get(const std::string& name) const;
  bool Has(const std::string& name) const;

 private:
  static std::string Folded(std::string_view name);

  mutable std::mutex mutex_;
  std::map<std::string, platform::StoredValue> values_;
  std::set<std::string> refused_;
  bool refuse_all_ = false;
  std::vector<std::string> writes_;
};

}  // namespace vel::testing
