// The status store of the Windows program: a registry key, HKLM\Software\VelServer2 in the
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
#include "platform/status_store.h"
#include "platform/system.h"
#include "platform/windows/win_text.h"

namespace vel::platform {

namespace {

// Used by StatusKeyLocation when VELSERVER2_STORE is unset or empty.
constexpr const char* kDefaultLocation = "HKEY_LOCAL_MACHINE\\Software\\VelServer2";

std::string QuotedName(std::string_view name) { return "'" + std::string(name) + "'"; }

struct RootName {
  const char* name;
  HKEY key;
};

// SplitLocation takes the first spelling that matches; roots not listed here are refused.
const RootName kRoots[] = {
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCU", HKEY_CURRENT_USER},
};

// Case is ignored for ASCII letters only, by shifting a–z down 32.
bool EqualNoCase(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return upper(x) == upper(y); });
}

// "HKEY_LOCAL_MACHINE\Software\VelServer2" → the root and the sub-key.
std::pair<HKEY, std::string> SplitLocation(const std::string& location) {
  const auto slash = location.find('\\');
  const std::string root = location.substr(0, slash);
  for (const auto& candidate : kRoots) {
    // Needs a backslash and a non-empty sub-key after it. "HKLM\Software\X" splits into
    // HKEY_LOCAL_MACHINE and "Software\X", while "HKLM" alone or "HKLM\" throws below.
    if (EqualNoCase(root, candidate.name) && slash != std::string::npos &&
        slash + 1 < location.size()) {
      return {candidate.key, location.substr(slash + 1)};
    }
  }
  throw Error("cannot open the status key " + location +
              ": not a registry key under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER");
}

// Any registry type other than REG_SZ, REG_EXPAND_SZ and REG_DWORD comes back as binary.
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
    // Integer division drops an odd trailing byte, and only one terminating NUL is removed.
    std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
    std::copy_n(bytes.data(), wide.size() * sizeof(wchar_t), reinterpret_cast<char*>(wide.data()));
    if (!wide.empty() && wide.back() == L'\0') wide.pop_back();
    return win::Narrow(wide);
  }
  // A REG_DWORD of any size other than four bytes is returned as its raw bytes.
  if (registry_type == REG_DWORD && bytes.size() == sizeof(DWORD)) {
    DWORD number = 0;
    std::copy_n(bytes.data(), sizeof number, reinterpret_cast<char*>(&number));
    return std::to_string(number);
  }
  return bytes;
}

// Owns one registry handle and closes it once on destruction; copies are deleted.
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

class RegistryStatusStore final : public StatusStore {
 public:
  // A read store opens an existing key with KEY_READ, so a missing key throws instead of being
  // created. Every other use creates the key when it is missing and asks for full access.
  // KEY_WOW64_64KEY picks the 64-bit view in both cases.
  RegistryStatusStore(const std::string& location, StoreUse use) : use_(use) {
    const auto [root, path] = SplitLocation(location);
    HKEY key = nullptr;
    LONG rc = ERROR_SUCCESS;
    if (use == StoreUse::kRead) {
      rc = RegOpenKeyExW(root, win::Widen(path).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key);
    } else {
      rc = RegCreateKeyExW(root, win::Widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    }
    if (rc != ERROR_SUCCESS) {
      throw Error("cannot open the status key " + location + ": " + win::SystemErrorText(rc));
    }
    key_ = std::make_unique<RegistryKey>(key);
  }

  std::optional<StoredValue> Get(std::string_view name) override {
    const std::wstring wide_name = win::Widen(name);
    // Begins at 4096 bytes. On ERROR_MORE_DATA, size holds the needed length, and the buffer grows
    // to that or to double its size, whichever is larger; then the read repeats.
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
      if (rc != ERROR_SUCCESS) {
        throw Error("Failed to get data for " + QuotedName(name) + ": " + win::SystemErrorText(rc));
      }
      bytes.resize(size);
      return StoredValue{std::string(name), TypeOf(type), DataText(type, bytes)};
    }
  }

  // The registry has no transactions: a refused value puts back what the batch had already
  // replaced, so that the batch leaves all or nothing.
  bool Put(std::span<const StoredValue> values) override {
    // A read store refuses the whole batch without touching the key.
    if (use_ == StoreUse::kRead) return false;
    std::vector<std::pair<std::string, std::optional<StoredValue>>> before;
    for (const auto& value : values) {
      std::optional<StoredValue> old;
      // Earlier values are fetched only for batches of two or more. A single value is written by
      // one call, so its refusal leaves nothing to undo.
      if (values.size() > 1) old = Get(value.name);
      if (!Set(value)) {
        // Undoes in reverse order: for a batch A, B, C where C is refused, B is put back first,
        // then A. A name that had no earlier value is deleted. If a name appears twice, its
        // earliest value is restored last and stays.
        for (auto it = before.rbegin(); it != before.rend(); ++it) {
          if (it->second) {
            Set(*it->second);
          } else {
            RegDeleteValueW(key_->get(), win::Widen(it->first).c_str());
          }
        }
        return false;
      }
      // Recorded only after a successful Set, so the refused value itself is never undone.
      before.emplace_back(value.name, std::move(old));
    }
    return true;
  }

  bool Remove(std::string_view name) override {
    // Unlike Put, a read store throws here rather than returning false. A missing value gives
    // false and a deleted one gives true.
    if (use_ == StoreUse::kRead) throw Error("Failed to delete " + QuotedName(name));
    const LONG rc = RegDeleteValueW(key_->get(), win::Widen(name).c_str());
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS) {
      throw Error("Failed to delete " + QuotedName(name) + ": " + win::SystemErrorText(rc));
    }
    return true;
  }

  std::vector<StoredValue> List() override {
    std::vector<StoredValue> values;
    // Enumerates by index until ERROR_NO_MORE_ITEMS. A 16384-unit buffer holds the longest name
    // plus its terminator, and length comes back without the terminator.
    for (DWORD index = 0;; ++index) {
      // Value names are at most 16383 characters.
      std::wstring name(16384, L'\0');
      DWORD length = static_cast<DWORD>(name.size());
      const LONG rc = RegEnumValueW(key_->get(), index, name.data(), &length, nullptr, nullptr,
                                    nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) throw Error("Failed to list the status values");
      name.resize(length);
      // A value removed between the enumeration and the read is skipped.
      if (auto value = Get(win::Narrow(name))) values.push_back(std::move(*value));
    }
    // Orders the values by name with ASCII case ignored.
    std::sort(values.begin(), values.end(), [](const StoredValue& a, const StoredValue& b) {
      return LowerAscii(a.name) < LowerAscii(b.name);
    });
    return values;
  }

  // The registry writes its keys to disk on its own within seconds; a flush asks for it now.
  bool Flush() override {
    // A read store has nothing of its own to flush and reports success; otherwise the result is
    // whether RegFlushKey succeeded.
    return use_ == StoreUse::kRead || RegFlushKey(key_->get()) == ERROR_SUCCESS;
  }

 private:
  // Lowers only A–Z. Other bytes, Windows-1251 letters included, keep their values, so Cyrillic
  // names still compare with their case.
  static std::string LowerAscii(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return text;
  }

  // Reports a refused value by returning false instead of throwing, which lets Put roll back.
  // Strings get a stored terminator, so "abc" takes eight bytes. Numbers must be plain decimal
  // from 0 to 4294967295, so "-1", "12x" or "" give false. Binary data is stored as it is.
  bool Set(const StoredValue& value) {
    std::string bytes;
    DWORD registry_type = REG_SZ;
    switch (value.type) {
      case ValueType::kString:
      case ValueType::kExpandString: {
        registry_type = value.type == ValueType::kString ? REG_SZ : REG_EXPAND_SZ;
        const std::wstring wide = win::Widen(value.data) + L'\0';
        bytes.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
        break;
      }
      case ValueType::kNumber: {
        registry_type = REG_DWORD;
        DWORD number = 0;
        const std::string_view data = value.data;
        const auto [end, ec] = std::from_chars(data.data(), data.data() + data.size(), number);
        if (ec != std::errc() || end != data.data() + data.size() || data.empty()) return false;
        bytes.assign(reinterpret_cast<const char*>(&number), sizeof number);
        break;
      }
      case ValueType::kBinary:
        registry_type = REG_BINARY;
        bytes = value.data;
        break;
    }
    // RegSetValueExW takes the byte count as a DWORD, so larger data gives false.
    if (bytes.size() > std::numeric_limits<DWORD>::max()) return false;
    return RegSetValueExW(key_->get(), win::Widen(value.name).c_str(), 0, registry_type,
                          reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
  }

  StoreUse use_;
  std::unique_ptr<RegistryKey> key_;
};

}  // namespace

std::string StatusKeyLocation() {
  // Tests and side-by-side installations name another key; the service uses its own.
  const auto configured = GetEnvironment("VELSERVER2_STORE");
  // An empty variable counts as unset.
  return configured && !configured->empty() ? *configured : kDefaultLocation;
}

std::unique_ptr<StatusStore> OpenStatusStore(const std::string& location, StoreUse use) {
  // Failures to open the key reach the caller as exceptions from the constructor.
  return std::make_unique<RegistryStatusStore>(location, use);
}

}  // namespace vel::platform
