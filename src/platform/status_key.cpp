/*
 * Implements the status key's shared rules over a StatusStore: type checks and NUL cutting on
 * reads, the fixed wording of refused writes, and the rolling log window. Most methods first
 * handle a null store (the unavailable key) and then hand the work to Get, Put, Splice, Remove,
 * List or Flush. AppendToLog reads the log through ReadString before splicing, so its offsets
 * count within the text as read.
 */
#include "platform/status_key.h"

#include "core/error.h"

namespace vel::platform {

namespace {

[[noreturn]] void ThrowRefused(std::string_view name) {
  throw Error("Failed to set data for '" + std::string(name) + "'");
}

bool IsText(ValueType type) {
  return type == ValueType::kString || type == ValueType::kExpandString;
}

}  // namespace

std::string_view RollingCut(std::string_view old_text) {
  // Example: a log of 100050 characters exceeds kLogLimit and keeps its last kLogKept characters,
  // starting at offset 49.
  if (old_text.size() > kLogLimit) return old_text.substr(old_text.size() - kLogKept);
  return old_text;
}

bool StatusStore::Splice(std::string_view name, std::size_t offset, std::size_t length,
                         std::string_view tail) {
  const auto old = Get(name);
  const std::string_view data = old ? std::string_view(old->data) : std::string_view();
  StoredValue value{std::string(name), ValueType::kString, {}};
  // An offset at or past the end keeps nothing of the old data, leaving just `tail`.
  if (offset < data.size()) value.data = data.substr(offset, length);
  value.data.append(tail);
  return Put({&value, 1});
}

StatusKey::StatusKey(std::unique_ptr<StatusStore> store) : store_(std::move(store)) {}

std::string StatusKey::ReadString(std::string_view name) {
  const auto value = ReadValue(name);
  if (!value) return {};
  if (!IsText(value->type)) throw Error("Invalid data type for '" + std::string(name) + "'");
  const auto nul = value->data.find('\0');
  return nul == std::string::npos ? value->data : value->data.substr(0, nul);
}

void StatusKey::WriteString(std::string_view name, std::string_view text) {
  WriteValue(name, ValueType::kString, text);
}

void StatusKey::WriteStrings(
    const std::vector<std::pair<std::string_view, std::string_view>>& values) {
  // An empty batch succeeds even on an unavailable key, because the store check comes after this
  // return.
  if (values.empty()) return;
  if (!store_) ThrowRefused(values.front().first);
  std::vector<StoredValue> batch;
  batch.reserve(values.size());
  for (const auto& [name, text] : values) {
    batch.push_back(StoredValue{std::string(name), ValueType::kString, std::string(text)});
  }
  if (!store_->Put(batch)) ThrowRefused(values.front().first);
}

void StatusKey::AppendToLog(std::string_view name, std::string_view line) {
  // Reading first means a value of a non-text type fails with the type error rather than the
  // refused-write one.
  const std::string old_text = ReadString(name);
  if (!store_) ThrowRefused(name);
  const std::string_view kept = RollingCut(old_text);
  std::string tail;
  tail.reserve(line.size() + 2);
  tail.append(line).append("\r\n");
  // The offset is where the kept window starts, 49 in the RollingCut example. The value becomes
  // that window followed by the line and CR LF.
  if (!store_->Splice(name, old_text.size() - kept.size(), kept.size(), tail)) {
    ThrowRefused(name);
  }
}

void StatusKey::WriteValue(std::string_view name, ValueType type, std::string_view data) {
  if (!store_) ThrowRefused(name);
  const StoredValue value{std::string(name), type, std::string(data)};
  if (!store_->Put({&value, 1})) ThrowRefused(name);
}

bool StatusKey::RemoveValue(std::string_view name) { return store_ && store_->Remove(name); }

std::optional<StoredValue> StatusKey::ReadValue(std::string_view name) {
  if (!store_) return std::nullopt;
  return store_->Get(name);
}

std::vector<StoredValue> StatusKey::ListValues() {
  if (!store_) return {};
  return store_->List();
}

// An unavailable key has nothing pending, so its flush counts as done.
bool StatusKey::Flush() { return !store_ || store_->Flush(); }

std::unique_ptr<StatusKey> OpenStatusKey(const std::string& location, StoreUse use) {
  return std::make_unique<StatusKey>(OpenStatusStore(location, use));
}

std::unique_ptr<StatusKey> UnavailableStatusKey() { return std::make_unique<StatusKey>(); }

}  // namespace vel::platform
