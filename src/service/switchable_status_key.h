// The status key as the service module sees it from its creation: unavailable until the start
// handler opens the real key, then forwarding to it for the life of the process.
#pragma once

#include <memory>

#include "platform/status_key.h"

namespace vel {

class SwitchableStatusKey final : public platform::StatusKey {
 public:
  SwitchableStatusKey() : target_(platform::UnavailableStatusKey()) {}

  // Called by the start handler before the main loop can run (the runner orders the two).
  void Attach(std::unique_ptr<platform::StatusKey> key) { target_ = std::move(key); }

  std::string ReadString(std::string_view name) override { return target_->ReadString(name); }
  void WriteString(std::string_view name, std::string_view text) override {
    target_->WriteString(name, text);
  }
  void WriteValue(std::string_view name, platform::ValueType type, std::string_view data) override {
    target_->WriteValue(name, type, data);
  }
  bool RemoveValue(std::string_view name) override { return target_->RemoveValue(name); }
  std::optional<platform::StoredValue> ReadValue(std::string_view name) override {
    return target_->ReadValue(name);
  }
  std::vector<platform::StoredValue> ListValues() override { return target_->ListValues(); }

 private:
  std::unique_ptr<platform::StatusKey> target_;
};

}  // namespace vel
