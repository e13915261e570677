// An in-memory status key for tests: the shared status-key rules over a store that records the
// order of writes and can refuse writes of chosen values, as a registry or a full disk would.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/status_key.h"

namespace vel::testing {

class MemoryStatusStore final : public platform::StatusStore {
 public:
  std::optional<platform::StoredValue> Get(std::string_view name) override;
  bool Put(std::span<const platform::StoredValue> values) override;
  bool Remove(std::string_view name) override;
  std::vector<platform::StoredValue> List() override;

  // Writes of this value name are refused (with the rest of their batch).
  void RefuseWrites(const std::string& name);
  // Every write is refused.
  void RefuseAllWrites(bool refuse);
  // Names written, in order.
  std::vector<std::string> writes() const;
  void ClearWrites();
  // The value, or "" when missing (no type check).
  std::string Data(const std::string& name) const;
  bool Has(const std::string& name) const;

 private:
  static std::string Folded(std::string_view name);

  mutable std::mutex mutex_;
  std::map<std::string, platform::StoredValue> values_;
  std::set<std::string> refused_;
  bool refuse_all_ = false;
  std::vector<std::string> writes_;
};

class MemoryStatusKey final : public platform::StatusKey {
 public:
  MemoryStatusKey() : MemoryStatusKey(std::make_unique<MemoryStatusStore>()) {}

  MemoryStatusStore& store() { return *store_; }

  void RefuseWrites(const std::string& name) { store_->RefuseWrites(name); }
  void RefuseAllWrites(bool refuse) { store_->RefuseAllWrites(refuse); }
  std::vector<std::string> writes() const { return store_->writes(); }
  void ClearWrites() { store_->ClearWrites(); }
  std::string Get(const std::string& name) const { return store_->Data(name); }
  bool Has(const std::string& name) const { return store_->Has(name); }

 private:
  explicit MemoryStatusKey(std::unique_ptr<MemoryStatusStore> store)
      : StatusKey(nullptr), store_(store.get()) {
    Attach(std::move(store));
  }

  MemoryStatusStore* store_;
};

// Hands a service module a store that forwards to one the test keeps.
class ForwardingStatusStore final : public platform::StatusStore {
 public:
  explicit ForwardingStatusStore(platform::StatusStore& target) : target_(target) {}
  std::optional<platform::StoredValue> Get(std::string_view name) override {
    return target_.Get(name);
  }
  bool Put(std::span<const platform::StoredValue> values) override { return target_.Put(values); }
  bool Splice(std::string_view name, std::size_t offset, std::size_t length,
              std::string_view tail) override {
    return target_.Splice(name, offset, length, tail);
  }
  bool Remove(std::string_view name) override { return target_.Remove(name); }
  std::vector<platform::StoredValue> List() override { return target_.List(); }
  bool Flush() override { return target_.Flush(); }

 private:
  platform::StatusStore& target_;
};

}  // namespace vel::testing
