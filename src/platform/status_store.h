// The raw storage under the status key, one implementation per platform.
//
// A store only keeps typed values by name (names compare without regard to ASCII case, as
// registry value names do). It knows nothing of what the values mean: the rules every
// platform shares (a read stops at the first NUL, only text types read as text, the wording
// of refused writes, the key that could not be opened, the rolling window of logs) live once
// in status_key.h on top of it.
#pragma once

#include <memory>
#include <optional>
#include <span>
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

// What the opener of a store will do with it.
enum class StoreUse {
  // Reading only (the reading verbs): never writes, so it works on a read-only store and
  // while another process holds the store's write lock.
  kRead,
  // Administration and tools: every write is on disk when the call returns.
  kAdminister,
  // The running service: writes may be gathered, to reach the disk within about a second;
  // Flush puts everything on disk.
  kService,
};

class StatusStore {
 public:
  virtual ~StatusStore() = default;

  // The value, or nothing when it is missing; a store that cannot be read throws Error.
  virtual std::optional<StoredValue> Get(std::string_view name) = 0;
  // Creates or replaces every value of the batch, or none of them: false when the store
  // refused (nothing of the batch is kept then).
  virtual bool Put(std::span<const StoredValue> values) = 0;
  // Replaces the value by a string value made of `length` bytes of its data from `offset`
  // followed by `tail` (a missing value has empty data). False when refused. Logs grow this
  // way, so a store may keep such a value so that the write costs about the size of `tail`;
  // this default reads and rewrites the whole value.
  virtual bool Splice(std::string_view name, std::size_t offset, std::size_t length,
                      std::string_view tail);
  // Removes a value; false when there was none. A store that cannot be written throws Error.
  virtual bool Remove(std::string_view name) = 0;
  // Every value, in name order.
  virtual std::vector<StoredValue> List() = 0;
  // Puts every write accepted so far on disk; false when that failed (the writes stay
  // pending and go with the next flush).
  virtual bool Flush() { return true; }
};

// Where the status key lives: on POSIX the file named by VELSERVER2_STORE, else
// /var/lib/velserver2/status.db; on Windows the registry key's path.
std::string StatusKeyLocation();

// Opens the store at `location`; unless `use` is kRead, creates its folder and the key when
// missing. Fails with a message that names the location and the reason.
std::unique_ptr<StatusStore> OpenStatusStore(const std::string& location, StoreUse use);

}  // namespace vel::platform
