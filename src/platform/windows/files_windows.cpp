// Files through the wide-character Win32 API: every path is Windows-1251 text converted to
// UTF-16, so a Cyrillic folder works whatever the system's ANSI code page is.
#include <windows.h>

#include <cstdint>
#include <limits>
#include <map>

#include "core/error.h"
#include "platform/files.h"
#include "platform/windows/win_text.h"

namespace vel::platform {

// The backslash Windows puts between folder and name; JoinPath below writes its own backslash and
// also accepts a folder that already ends in a forward slash.
const char kPathSeparator = '\\';

namespace {

// The desk program keeps reading, writing, renaming and deleting its tables while we have them
// open: nothing of theirs may be refused because of us.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Reads the calling thread's last Win32 error, so it has to run before any other call that could
// overwrite it.
std::string LastErrorText() { return win::SystemErrorText(GetLastError()); }

// Sole owner of one file handle, closed on destruction; copying is deleted so only one owner ever
// closes it, and INVALID_HANDLE_VALUE counts as empty.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A file held open for shared use: reads and writes carry their own offset, so no shared file
// pointer moves, and every byte-range lock this handle takes is recorded in held_.
class WindowsSharedFile final : public SharedFile {
 public:
  WindowsSharedFile(HANDLE handle, std::string path, bool writable)
      : handle_(handle), path_(std::move(path)), writable_(writable) {}

  std::uint64_t Size() override {
    LARGE_INTEGER size{};
    // Others may write the file meanwhile, so the size is only what it was at this call.
    if (!GetFileSizeEx(handle_.get(), &size)) {
      throw Error("Cannot read the size of " + path_ + ": " + LastErrorText());
    }
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  // A single ReadFile moves at most Part bytes and may return fewer, so this loops until the
  // buffer is full or the end is reached; e.g. 100 bytes asked at offset 950 of a 1000-byte file
  // returns 50.
  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      // The position travels in the OVERLAPPED, so each pass builds a new one at offset + done.
      OVERLAPPED at = Position(offset + done);
      DWORD n = 0;
      const DWORD part = Part(buffer.size() - done);
      if (!ReadFile(handle_.get(), buffer.data() + done, part, &n, &at)) {
        const DWORD error = GetLastError();
        // A positioned read at or past the end of a synchronous handle fails with ERROR_HANDLE_EOF
        // instead of returning zero bytes; both mean the end.
        if (error == ERROR_HANDLE_EOF) break;
        throw Error("Cannot read " + path_ + ": " + win::SystemErrorText(error));
      }
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      OVERLAPPED at = Position(offset + done);
      DWORD n = 0;
      // A successful write of zero bytes is turned into an error, since the loop would otherwise
      // spin without progress.
      if (!WriteFile(handle_.get(), bytes.data() + done, Part(bytes.size() - done), &n, &at) ||
          n == 0) {
        throw Error("Cannot write " + path_ + ": " + LastErrorText());
      }
      done += n;
    }
  }

  // LockFileEx locks stack rather than change their mode, and an exclusive lock conflicts
  // even with the same handle's shared one: the ranges held are remembered so that locking a
  // held range again keeps or changes its mode as the seam promises.
  bool TryLock(std::uint64_t offset, std::uint64_t length, LockMode mode) override {
    // Rejects empty ranges and ranges past the 64-bit end; e.g. offset UINT64_MAX - 5 with length
    // 10 fails because 10 > 5.
    if (length == 0 || length > UINT64_MAX - offset) {
      throw Error("Cannot lock " + path_ + ": " + win::SystemErrorText(ERROR_INVALID_PARAMETER));
    }
    // An exclusive lock is refused on a handle opened without write access, reported as access
    // denied.
    if (mode == LockMode::kExclusive && !writable_) {
      throw Error("Cannot lock " + path_ + ": " + win::SystemErrorText(ERROR_ACCESS_DENIED));
    }
    // Only an exact (offset, length) pair matches; a range merely overlapping a held one goes
    // straight to LockFileEx.
    const auto held = held_.find({offset, length});
    if (held != held_.end()) {
      if (held->second == mode) return true;
      const LockMode old = held->second;
      // If neither the new mode nor the old one can be taken, the range ends up unlocked and
      // absent from held_.
      Unlock(offset, length);
      if (Lock(offset, length, mode)) return true;
      if (Lock(offset, length, old)) held_[{offset, length}] = old;
      return false;
    }
    return Lock(offset, length, mode);
  }

  // A range not found in held_ is ignored, so a second Unlock of the same range does nothing; the
  // entry is erased before UnlockFileEx even if that call then fails.
  void Unlock(std::uint64_t offset, std::uint64_t length) override {
    const auto held = held_.find({offset, length});
    if (held == held_.end()) return;
    held_.erase(held);
    OVERLAPPED at = Position(offset);
    if (!UnlockFileEx(handle_.get(), 0, Low(length), High(length), &at)) {
      throw Error("Cannot unlock " + path_ + ": " + LastErrorText());
    }
  }

 private:
  // Never blocks: with LOCKFILE_FAIL_IMMEDIATELY a conflicting lock yields false, ERROR_IO_PENDING
  // included, and other errors throw; held_ is updated only on success.
  bool Lock(std::uint64_t offset, std::uint64_t length, LockMode mode) {
    OVERLAPPED at = Position(offset);
    const DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (mode == LockMode::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(handle_.get(), flags, 0, Low(length), High(length), &at)) {
      held_[{offset, length}] = mode;
      return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
    throw Error("Cannot lock " + path_ + ": " + win::SystemErrorText(error));
  }
  // Splits a 64-bit length into the two DWORD halves LockFileEx takes; e.g. 0x100000010 gives low
  // 0x10, high 1.
  static DWORD Low(std::uint64_t value) { return static_cast<DWORD>(value & 0xFFFFFFFFu); }
  static DWORD High(std::uint64_t value) { return static_cast<DWORD>(value >> 32); }

  // A positioned transfer on a synchronous handle: the offset travels in the OVERLAPPED.
  static OVERLAPPED Position(std::uint64_t offset) {
    // Zero-initialised so the event and internal fields are null; only the two offset halves are
    // set.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
  }
  // Caps one transfer at 1 GiB so the count fits a DWORD; a 5 GiB buffer goes in five passes.
  static DWORD Part(std::size_t size) {
    return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  }

  Handle handle_;
  std::string path_;
  bool writable_;
  // The mode this handle holds on each locked (offset, length) pair.
  std::map<std::pair<std::uint64_t, std::uint64_t>, LockMode> held_;
};

// An empty folder gives the name alone; otherwise a backslash is added unless the folder already
// ends in one or in '/', e.g. "C:\data" + "x" gives "C:\data\x".
std::string JoinPath(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  const char last = folder.back();
  return (last == '\\' || last == '/') ? folder + std::string(name)
                                       : folder + "\\" + std::string(name);
}

}  // namespace

// Wildcards and separators are refused so the search matches one literal name; a missing entry or
// a directory gives nullopt, a file gives the folder joined with the name as stored.
std::optional<std::string> FindFileNoCase(const std::string& folder, std::string_view name) {
  // Windows file names ignore letter case already; the search gives the name as stored.
  if (name.empty() || name.find_first_of("*?\\/") != std::string_view::npos) return std::nullopt;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(win::Widen(JoinPath(folder, name)).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  // Only the first match is needed, and a literal name has at most one.
  FindClose(search);
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  return JoinPath(folder, win::Narrow(found.cFileName));
}

// The last write time in local time, packed as DOS date in the high 16 bits and DOS time in the
// low 16; -1 for a missing path, a directory or a failed conversion.
std::int32_t FileAge(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win::Widen(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
  FILETIME local{};
  WORD date = 0;
  WORD time = 0;
  // FileTimeToDosDateTime refuses the years the format cannot hold (before 1980, after 2107).
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
      !FileTimeToDosDateTime(&local, &date, &time)) {
    return -1;
  }
  // The shift is done unsigned so the date bits cannot overflow a signed int before the cast.
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(date) << 16) | time);
}

bool DirectoryExists(const std::string& path) {
  // Any failure, such as a missing path or denied access, yields false.
  const DWORD attributes = GetFileAttributesW(win::Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// CREATE_ALWAYS creates or truncates, so an empty bytes leaves an empty file; others may only read
// while it is written.
void WriteWholeFile(const std::string& path, std::string_view bytes) {
  const HANDLE handle = CreateFileW(win::Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw Error("Cannot create file \"" + path + "\". " + LastErrorText(), "EFCreateError");
  }
  // From here the handle belongs to file and is closed when it leaves scope, also when WriteAt
  // throws.
  WindowsSharedFile file(handle, path, true);
  try {
    file.WriteAt(0, std::as_bytes(std::span(bytes.data(), bytes.size())));
  } catch (const Error& e) {
    // Write failures are rethrown under the "EWriteError" tag, as creation failures carry
    // "EFCreateError".
    throw Error(e.what(), "EWriteError");
  }
}

// OPEN_EXISTING throws for a missing file; read access is always asked, write only when writable,
// and kShareAll keeps the desk program's access unrestricted.
std::unique_ptr<SharedFile> OpenSharedFile(const std::string& path, bool writable) {
  const HANDLE handle =
      CreateFileW(win::Widen(path).c_str(), GENERIC_READ | (writable ? GENERIC_WRITE : 0),
                  kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw Error("Cannot open file \"" + path + "\". " + LastErrorText());
  }
  return std::make_unique<WindowsSharedFile>(handle, path, writable);
}

// CREATE_NEW fails when the file already exists, so of two callers creating the same path only one
// succeeds; opened read-write.
std::unique_ptr<SharedFile> CreateNewFile(const std::string& path) {
  const HANDLE handle = CreateFileW(win::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw Error("Cannot create file \"" + path + "\". " + LastErrorText());
  }
  return std::make_unique<WindowsSharedFile>(handle, path, true);
}

}  // namespace vel::platform
