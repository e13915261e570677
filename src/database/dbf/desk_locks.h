// The desk engine's lock bytes on the table files, and waiting for them a bounded time.
//
// The desk program locks single bytes far past the end of its files, counting down from
// 0x7FFFFFFE: the .dbf header ("record 0", taken to append) at 0x7FFFFFFE, record n (1-based)
// at 0x7FFFFFFE - n, the .cdx index at 0x7FFFFFFE (shared to read the tree, exclusive to
// change it). Taking the same bytes is what makes our writes and the desk's exclude each
// other; whole-file locks are never taken, since every variant of them covers record bytes.
//
// A lock is tried at once and then retried for up to kLockWait (the desk holds its locks for
// the moment of a write, or while a user edits a record; two seconds rides out the first and
// gives up on the second), after which the statement fails and writes nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "core/clock.h"
#include "platform/files.h"

namespace vel::db::dbf {

inline constexpr std::uint64_t kHeaderLockOffset = 0x7FFFFFFE;
inline constexpr std::uint64_t kIndexLockOffset = 0x7FFFFFFE;

// How long a statement waits for a lock held by another program before it fails.
inline constexpr std::chrono::milliseconds kLockWait{2000};

// The lock byte of record `index` (0-based, so record number index + 1).
inline std::uint64_t RecordLockOffset(std::uint32_t index) {
  return kHeaderLockOffset - 1 - static_cast<std::uint64_t>(index);
}

// The answer of the desk's own engine when a lock cannot be had.
inline constexpr const char* kRecordInUse = "Record is in use by another user.";
inline constexpr const char* kFileInUse = "File is in use by another user.";

// A held lock (or several), released when the handle ends or by Release. Move-only.
class LockHandle {
 public:
  LockHandle() = default;
  explicit LockHandle(std::function<void()> release) : release_(std::move(release)) {}
  ~LockHandle() { Release(); }
  LockHandle(LockHandle&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
  LockHandle& operator=(LockHandle&& other) noexcept {
    if (this != &other) {
      Release();
      release_ = std::exchange(other.release_, nullptr);
    }
    return *this;
  }
  LockHandle(const LockHandle&) = delete;
  LockHandle& operator=(const LockHandle&) = delete;

  bool held() const { return static_cast<bool>(release_); }
  // Never throws: a lock that cannot be released explicitly goes when the file is closed.
  void Release() noexcept;

 private:
  std::function<void()> release_;
};

// Takes one byte at `offset`, retrying by `clock` for up to `wait`; fails with an Error
// carrying `failure` when it cannot be had by then.
void LockByte(platform::SharedFile& file, std::uint64_t offset, platform::LockMode mode,
              Clock& clock, std::chrono::milliseconds wait, const char* failure);

// LockByte, with a handle that releases the byte.
LockHandle HoldByte(platform::SharedFile& file, std::uint64_t offset, platform::LockMode mode,
                    Clock& clock, std::chrono::milliseconds wait, const char* failure);

}  // namespace vel::db::dbf
