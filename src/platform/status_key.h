// The status key: the one store of settings, health values and logs.
//
// Windows keeps it in the registry (HKLM\Software\VelServer2); POSIX keeps it in one SQLite
// file. Values are typed like registry values so that a setting of the wrong type is a real
// case. This class holds the rules every platform shares, over the platform's raw store
// (status_store.h): a reader in another process sees the old or the new text of a value,
// never a mix.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status_store.h"

namespace vel::platform {

// A log longer than this is cut before the next line is appended...
inline constexpr std::size_t kLogLimit = 100000;
// ...to its last this many characters (the cut may fall inside a line).
inline constexpr std::size_t kLogKept = 100001;

// What remains of a log's old text before a line is appended.
std::string_view RollingCut(std::string_view old_text);

class StatusKey {
 public:
  // Without a store the key is unavailable: reads give the empty text, writes fail as
  // refused writes.
  explicit StatusKey(std::unique_ptr<StatusStore> store = nullptr);

  // A missing value reads as the empty text; a string or expanded string as its text up to
  // the first NUL; any other type fails with "Invalid data type for '<name>'".
  std::string ReadString(std::string_view name);
  // Creates or replaces a string value; a refused write fails with
  // "Failed to set data for '<name>'".
  void WriteString(std::string_view name, std::string_view text);
  // Writes all the string values or none (a refused batch fails like the write of its first
  // value).
  void WriteStrings(const std::vector<std::pair<std::string_view, std::string_view>>& values);
  // Appends `line` and CR LF to the log `name` after cutting the log's old text to its
  // rolling window. Fails like ReadString and WriteString.
  void AppendToLog(std::string_view name, std::string_view line);

  // Administration: typed writes, removal and listing (value names in name order).
  void WriteValue(std::string_view name, ValueType type, std::string_view data);
  bool RemoveValue(std::string_view name);
  std::optional<StoredValue> ReadValue(std::string_view name);
  std::vector<StoredValue> ListValues();

  // Puts every accepted write on disk; false when that failed.
  bool Flush();

  // Replaces the store (the service opens its key only when it starts); null makes the key
  // unavailable.
  void Attach(std::unique_ptr<StatusStore> store) { store_ = std::move(store); }
  bool available() const { return store_ != nullptr; }

 private:
  std::unique_ptr<StatusStore> store_;
};

// Opens the status key at `location` (see OpenStatusStore).
std::unique_ptr<StatusKey> OpenStatusKey(const std::string& location,
                                         StoreUse use = StoreUse::kAdminister);

// A key that could not be opened: reads give the empty text, writes fail as refused writes.
std::unique_ptr<StatusKey> UnavailableStatusKey();

}  // namespace vel::platform
