// The status key: the one store of settings, health values and logs.
//
// Windows keeps it in the registry (HKLM\Software\VelServer2); POSIX keeps it in one SQLite
// file. Values are typed like registry values so that a setting of the wrong type is a real
// case. Every write is one transaction: a reader in another process sees the old or the new
// text of a value, never a mix.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::platform {

enum class ValueType { kString = 1, kExpandString = 2, kBinary = 3, kNumber = 4 };

struct StoredValue {
  std::string name;
  ValueType type = ValueType::kString;
  std::string data;
};

class StatusKey {
 public:
  virtual ~StatusKey() = default;

  // A missing value reads as the empty text; a string or expanded string as its text up to
  // the first NUL; any other type fails with "Invalid data type for '<name>'".
  virtual std::string ReadString(std::string_view name) = 0;
  // Creates or replaces a string value; a refused write fails with
  // "Failed to set data for '<name>'".
  virtual void WriteString(std::string_view name, std::string_view text) = 0;

  // Administration: typed writes, removal and listing (value names in name order).
  virtual void WriteValue(std::string_view name, ValueType type, std::string_view data) = 0;
  virtual bool RemoveValue(std::string_view name) = 0;
  virtual std::optional<StoredValue> ReadValue(std::string_view name) = 0;
  virtual std::vector<StoredValue> ListValues() = 0;
};

// Where the status key lives: on POSIX the file named by VELSERVER2_STORE, else
// /var/lib/velserver2/status.db; on Windows the registry key's path.
std::string StatusKeyLocation();

// Opens the status key at `location`, creating its folder and the key when missing.
// Fails with a message that names the location and the reason.
std::unique_ptr<StatusKey> OpenStatusKey(const std::string& location);

// A key that could not be opened: reads give the empty text, writes fail as refused writes.
std::unique_ptr<StatusKey> UnavailableStatusKey();

}  // namespace vel::platform
