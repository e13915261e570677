// The status key of the Windows program: a registry key, HKLM\Software\VelServer2 in the
// 64-bit view unless the location names another.
//
// Values are stored as the system's own types (REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY)
// so that regedit and monitoring tools read them; texts are Windows-1251 bytes in the
// service and UTF-16 in the registry. Every write is one registry call, which the registry
// makes atomic for readers, and the registry gathers its own disk writes.
#include <windows.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/error.h"
#include "platform/status_key.h"
#include "platform/system.h"
#include "platform/windows/win_text.h"

namespace vel::platform {

namespace {

// Used by StatusKeyLocation when VELSERVER2_STORE is unset or empty.
constexpr const char* kDefaultLocation = "HKEY_LOCAL_MACHINE\\Software\\VelServer2";

// Wraps a value name in single quotes for error texts, so Status becomes 'Status'.
std::string QuotedName(std::string_view name) { return "'" + std::string(name) + "'"; }

// Pairs a spelling that a location may begin with and the predefined root handle it opens under.
struct RootName {
  const char* name;
  HKEY key;
};

// Long and short spellings of both roots; SplitLocation tries them in this order and takes the
// first match, so any other root, such as HKEY_CLASSES_ROOT, is refused.
const RootName kRoots[] = {
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCU", HKEY_CURRENT_USER},
};

// Case is ignored only for ASCII letters, by shifting a–z down 32 to A–Z; every other byte must
// match exactly, and the lengths must agree first.
bool EqualNoCase(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return upper(x) == upper(y); });
}

// "HKEY_LOCAL_MACHINE\Software\VelServer2" → the root and the sub-key.
std::pair<HKEY, std::string> SplitLocation(const std::string& location) {
  // With no backslash, npos makes substr take the whole text as the root, and the npos check below
  // then refuses it.
  const auto slash = location.find('\\');
  const std::string root = location.substr(0, slash);
  for (const auto& candidate : kRoots) {
    // The root must be followed by a backslash and at least one more character. "hkcu\Software\X"
    // gives HKEY_CURRENT_USER and "Software\X", while "HKLM" or "HKLM\" fall through to the throw.
    if (EqualNoCase(root, candidate.name) && slash != std::string::npos &&
        slash + 1 < location.size()) {
      return {candidate.key, location.substr(slash + 1)};
    }
  }
  throw Error("cannot open the status key " + location +
              ": not a registry key under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER");
}

// Every registry type other than the three listed, REG_BINARY included, is reported as binary.
ValueType TypeOf(DWORD registry_type) {
  switch (registry_type) {
    case REG_SZ:
      return ValueType::kString;
    case REG_EXPAND_SZ:
      return ValueType::kExpandString;
    case REG_DWORD:
      return ValueType::kNumber;
    default:
      return ValueType::kBinary;
  }
}

// The service's text of a stored value: strings as Windows-1251 without the terminating NUL,
// numbers in decimal, anything else as its bytes.
std::string DataText(DWORD registry_type, const std::string& bytes) {
  if (registry_type == REG_SZ || registry_type == REG_EXPAND_SZ) {
    // A string value holds UTF-16 units; integer division drops an odd trailing byte, so 7 bytes
    // give 3 units.
    std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
    std::copy_n(bytes.data(), wide.size() * sizeof(wchar_t), reinterpret_cast<char*>(wide.data()));
    // Only one terminating NUL is removed, and an unterminated value keeps all its units.
    if (!wide.empty() && wide.back() == L'\0') wide.pop_back();
    return win::Narrow(wide);
  }
  // A REG_DWORD whose size is not exactly four bytes falls through and comes back as its raw
  // bytes.
  if (registry_type == REG_DWORD && bytes.size() == sizeof(DWORD)) {
    DWORD number = 0;
    std::copy_n(bytes.data(), sizeof number, reinterpret_cast<char*>(&number));
    return std::to_string(number);
  }
  return bytes;
}

// Owns one open registry handle and closes it on destruction; copying is deleted so the handle is
// closed exactly once.
class RegistryKey {
 public:
  explicit RegistryKey(HKEY key) : key_(key) {}
  ~RegistryKey() { RegCloseKey(key_); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

class RegistryStatusKey final : public StatusKey {
 public:
  // RegCreateKeyExW opens the key, or creates it when missing, with full access. KEY_WOW64_64KEY
  // picks the 64-bit view even in a 32-bit process. A bad location or a refused open throws, so a
  // constructed object always holds an open key.
  explicit RegistryStatusKey(const std::string& location) {
    const auto [root, path] = SplitLocation(location);
    HKEY key = nullptr;
    const LONG rc =
        RegCreateKeyExW(root, win::Widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) {
      throw Error("cannot open the status key " + location + ": " + win::SystemErrorText(rc));
    }
    key_ = std::make_unique<RegistryKey>(key);
  }

  std::string ReadString(std::string_view name) override {
    const auto value = ReadValue(name);
    // A missing value reads as an empty string, the same as a stored empty one.
    if (!value) return {};
    if (value->type != ValueType::kString && value->type != ValueType::kExpandString) {
      throw Error("Invalid data type for " + QuotedName(name));
    }
    // DataText has already removed the terminator; cutting at the first remaining NUL makes a
    // stored "ab\0cd" read as "ab".
    const auto nul = value->data.find('\0');
    return nul == std::string::npos ? value->data : value->data.substr(0, nul);
  }

  void WriteString(std::string_view name, std::string_view text) override {
    WriteValue(name, ValueType::kString, text);
  }

  void WriteValue(std::string_view name, ValueType type, std::string_view data) override {
    std::string bytes;
    DWORD registry_type = REG_SZ;
    switch (type) {
      case ValueType::kString:
      case ValueType::kExpandString: {
        registry_type = type == ValueType::kString ? REG_SZ : REG_EXPAND_SZ;
        // The terminator is stored as part of the data, so "abc" is written as four UTF-16 units,
        // eight bytes.
        const std::wstring wide = win::Widen(data) + L'\0';
        bytes.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
        break;
      }
      case ValueType::kNumber: {
        registry_type = REG_DWORD;
        DWORD number = 0;
        // from_chars accepts plain decimal digits only: "42" stores 42, while "-1", " 7", "12x"
        // and the out-of-range "4294967296" are refused. The copy stores the number's four bytes
        // in memory order.
        const auto [end, ec] = std::from_chars(data.data(), data.data() + data.size(), number);
        if (ec != std::errc() || end != data.data() + data.size() || data.empty()) {
          throw Error("'" + std::string(data) + "' is not a number from 0 to 4294967295");
        }
        bytes.assign(reinterpret_cast<const char*>(&number), sizeof number);
        break;
      }
      case ValueType::kBinary:
        registry_type = REG_BINARY;
        bytes.assign(data);
        break;
    }
    // RegSetValueExW takes the byte count as a DWORD, so larger data is refused before the cast
    // below.
    if (bytes.size() > std::numeric_limits<DWORD>::max()) {
      throw Error("Failed to set data for " + QuotedName(name));
    }
    const LONG rc = RegSetValueExW(key_->get(), win::Widen(name).c_str(), 0, registry_type,
                                   reinterpret_cast<const BYTE*>(bytes.data()),
                                   static_cast<DWORD>(bytes.size()));
    if (rc != ERROR_SUCCESS) throw Error("Failed to set data for " + QuotedName(name));
  }

  bool RemoveValue(std::string_view name) override {
    // Returns false when the value did not exist and true when it was deleted; any other failure
    // throws.
    const LONG rc = RegDeleteValueW(key_->get(), win::Widen(name).c_str());
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS) throw Error("Failed to delete " + QuotedName(name));
    return true;
  }

  std::optional<StoredValue> ReadValue(std::string_view name) override {
    const std::wstring wide_name = win::Widen(name);
    // Starts with a 4096-byte buffer. On ERROR_MORE_DATA, size holds the needed length, and the
    // buffer grows to that or to double its size, whichever is larger; a 10000-byte value grows it
    // to 10000. The query then repeats, because the value may change between calls.
    std::string bytes(4096, '\0');
    for (;;) {
      DWORD type = 0;
      DWORD size = static_cast<DWORD>(bytes.size());
      const LONG rc = RegQueryValueExW(key_->get(), wide_name.c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(bytes.data()), &size);
      if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
      if (rc == ERROR_MORE_DATA) {
        bytes.resize(std::max<std::size_t>(size, bytes.size() * 2));
        continue;
      }
      if (rc != ERROR_SUCCESS) throw Error("Failed to get data for " + QuotedName(name));
      bytes.resize(size);
      return StoredValue{std::string(name), TypeOf(type), DataText(type, bytes)};
    }
  }

  std::vector<StoredValue> ListValues() override {
    std::vector<StoredValue> values;
    // Enumerates value names by index until ERROR_NO_MORE_ITEMS, then reads each one again through
    // ReadValue.
    for (DWORD index = 0;; ++index) {
      // Value names are at most 16383 characters.
      std::wstring name(16384, L'\0');
      // On return, length holds the name's length without its terminator.
      DWORD length = static_cast<DWORD>(name.size());
      const LONG rc = RegEnumValueW(key_->get(), index, name.data(), &length, nullptr, nullptr,
                                    nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) throw Error("Failed to list the status values");
      name.resize(length);
      // A value deleted between the enumeration and the read comes back absent and is skipped.
      if (auto value = ReadValue(win::Narrow(name))) values.push_back(std::move(*value));
    }
    // Sorts names without case in the invariant locale, so the list comes back in name order
    // whatever order the registry enumerates in.
    std::sort(values.begin(), values.end(), [](const StoredValue& a, const StoredValue& b) {
      return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.name.data(),
                            static_cast<int>(a.name.size()), b.name.data(),
                            static_cast<int>(b.name.size())) == CSTR_LESS_THAN;
    });
    return values;
  }

 private:
  std::unique_ptr<RegistryKey> key_;
};

// Behaves like an empty key that refuses writes: reads find nothing, removals report nothing
// removed, and both writes throw.
class Unavailable final : public StatusKey {
 public:
  std::string ReadString(std::string_view) override { return {}; }
  void WriteString(std::string_view name, std::string_view) override {
    throw Error("Failed to set data for " + QuotedName(name));
  }
  void WriteValue(std::string_view name, ValueType, std::string_view) override {
    throw Error("Failed to set data for " + QuotedName(name));
  }
  bool RemoveValue(std::string_view) override { return false; }
  std::optional<StoredValue> ReadValue(std::string_view) override { return std::nullopt; }
  std::vector<StoredValue> ListValues() override { return {}; }
};

}  // namespace

std::string StatusKeyLocation() {
  // Tests and side-by-side installations name another key; the service uses its own.
  const auto configured = GetEnvironment("VELSERVER2_STORE");
  // An unset or empty variable falls back to the default key.
  return configured && !configured->empty() ? *configured : kDefaultLocation;
}

std::unique_ptr<StatusKey> OpenStatusKey(const std::string& location) {
  // Failures to open the key reach the caller as exceptions from the constructor.
  return std::make_unique<RegistryStatusKey>(location);
}

std::unique_ptr<StatusKey> UnavailableStatusKey() { return std::make_unique<Unavailable>(); }

}  // namespace vel::platform
