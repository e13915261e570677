// Files as the core sees them: ages, whole-file writes, shared random access for the table
// files, and names matched without regard to letter case (tables copied from Windows are
// often upper case).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vel::platform {

// The separator between a folder and a name in a path: '/' on POSIX, '\\' on Windows.
extern const char kPathSeparator;

// The last-write time of a file in local time, packed as an MS-DOS date-time into 32 bits
// (date in the high half, time in the low half); -1 for a missing file, a directory, or a time
// that the format cannot hold. When `path` does not exist as written, a file in the same
// folder whose name differs only in letter case is taken.
std::int32_t FileAge(const std::string& path);

// The path of an existing file `folder` + separator + `name`, its name matched without
// regard to ASCII letter case; nullopt when there is none.
std::optional<std::string> FindFileNoCase(const std::string& folder, std::string_view name);

bool DirectoryExists(const std::string& path);

// Creates or replaces a file with exactly these bytes (not shared: for the scripts and the
// downloaded program). Fails with an Error of kind "EFCreateError" naming the file.
void WriteWholeFile(const std::string& path, std::string_view bytes);

// How a byte-range lock shares its bytes: shared locks coexist with each other, an exclusive
// lock with none.
enum class LockMode { kShared, kExclusive };

// A file opened for shared random access, as the desk program's tables must be: other
// programs keep reading and writing it, nothing is truncated, and the only locks are the
// byte ranges the caller asks for.
class SharedFile {
 public:
  virtual ~SharedFile() = default;
  virtual std::uint64_t Size() = 0;
  // Reads up to buffer.size() bytes at `offset`; returns how many were read (fewer only at
  // the end of the file).
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) = 0;
  // Writes all bytes at `offset` in one positioned write.
  virtual void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) = 0;

  // Byte-range locks on the same bytes the desk program locks (the range may lie beyond the
  // end of the file; the desk's lock bytes do). TryLock takes the range at once, or returns
  // false when another holder has a conflicting lock; it never waits. Locks belong to this
  // open file: another SharedFile of the same file conflicts with them, in this process or
  // another, and closing the file releases them. Locking a range this file already holds
  // changes its mode. An exclusive lock needs a file opened writable.
  // POSIX: open-file-description locks (F_OFD_SETLK); Windows: LockFileEx.
  virtual bool TryLock(std::uint64_t offset, std::uint64_t length, LockMode mode) = 0;
  // Releases a range taken by TryLock; releasing a range not held does nothing.
  virtual void Unlock(std::uint64_t offset, std::uint64_t length) = 0;
};

// Opens an existing file; fails with an Error naming the file.
std::unique_ptr<SharedFile> OpenSharedFile(const std::string& path, bool writable);
// Creates a new, empty file for writing; fails when it exists or cannot be made.
std::unique_ptr<SharedFile> CreateNewFile(const std::string& path);

}  // namespace vel::platform
