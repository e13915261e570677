#include "database/dbf/desk_locks.h"

#include <algorithm>

#include "core/error.h"

namespace vel::db::dbf {

void LockHandle::Release() noexcept {
  if (!release_) return;
  const auto release = std::exchange(release_, nullptr);
  try {
    release();
  } catch (...) {
    // Closing the file releases what could not be released here.
  }
}

void LockByte(platform::SharedFile& file, std::uint64_t offset, platform::LockMode mode,
              Clock& clock, std::chrono::milliseconds wait, const char* failure) {
  if (file.TryLock(offset, 1, mode)) return;
  // Short pauses first (a desk write lasts a moment), growing to a tenth of a second so that
  // a lock held while a user edits costs few tries.
  const std::int64_t deadline = clock.Now().ms + wait.count();
  std::chrono::milliseconds pause{2};
  while (clock.Now().ms < deadline) {
    clock.Sleep(pause);
    if (file.TryLock(offset, 1, mode)) return;
    pause = std::min(pause * 2, std::chrono::milliseconds{100});
  }
  throw Error(failure);
}

LockHandle HoldByte(platform::SharedFile& file, std::uint64_t offset, platform::LockMode mode,
                    Clock& clock, std::chrono::milliseconds wait, const char* failure) {
  LockByte(file, offset, mode, clock, wait, failure);
  return LockHandle([&file, offset] { file.Unlock(offset, 1); });
}

}  // namespace vel::db::dbf
