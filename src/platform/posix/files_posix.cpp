/*
 * Implements the file part of the platform seam on POSIX. PosixSharedFile wraps one owned
 * descriptor and offers positioned reads and writes plus byte-range locks that belong to the open
 * file, so separate opens exclude each other even within one process. The free functions open or
 * create such files, write a whole file at once, and report a file's modification time in the
 * packed MS-DOS format. When an exact name is not found, the lookups fall back to a
 * case-insensitive search of the folder. Failures throw Error with the path and the system
 * message, except the lookups, which answer with -1 or an empty result.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/ascii_case.h"
#include "core/error.h"
#include "platform/files.h"

namespace vel::platform {

const char kPathSeparator = '/';

namespace {

// Turns an errno value into the system's text for it; every error message below uses it.
std::string SystemMessage(int error_number) { return std::strerror(error_number); }

// Splits at the last '/'; a path without one lies in the current folder.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  // Examples: "a/b/c.txt" gives {"a/b", "c.txt"}, "/c.txt" gives {"/", "c.txt"}, and "c.txt" gives
  // {".", "c.txt"}.
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// Owns one descriptor and closes it when destroyed. Copying is forbidden, so the descriptor is
// closed exactly once; a negative value owns nothing.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class PosixSharedFile final : public SharedFile {
 public:
  PosixSharedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  std::uint64_t Size() override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) {
      throw Error("Cannot read the size of " + path_ + ": " + SystemMessage(errno));
    }
    return static_cast<std::uint64_t>(st.st_size);
  }

  // Loops because pread may return fewer bytes than asked. A return of 0 means end of file, so the
  // result is below buffer.size() only when the file ends inside the range. Reads interrupted by a
  // signal are retried.
  std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::pread(fd_.get(), buffer.data() + done, buffer.size() - done,
                                static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw Error("Cannot read " + path_ + ": " + SystemMessage(errno));
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  // Writes every byte or throws. Partial writes resume where they stopped, so after an error the
  // file may hold part of the bytes.
  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw Error("Cannot write " + path_ + ": " + SystemMessage(errno));
      }
      done += static_cast<std::size_t>(n);
    }
  }

  bool TryLock(std::uint64_t offset, std::uint64_t length, LockMode mode) override {
    // Open-file-description locks: unlike classic POSIX record locks they belong to this open
    // file rather than the process, so two opens in one process exclude each other and
    // closing some other descriptor of the file does not drop them.
    if (SetLock(offset, length, mode == LockMode::kShared ? F_RDLCK : F_WRLCK)) return true;
    // F_OFD_SETLK never waits: a range held in a conflicting mode by another open file reports
    // EAGAIN or EACCES, which becomes false. A range refused by SetLock sets EINVAL and so throws.
    if (errno == EAGAIN || errno == EACCES) return false;
    throw Error("Cannot lock " + path_ + ": " + SystemMessage(errno));
  }

  void Unlock(std::uint64_t offset, std::uint64_t length) override {
    if (!SetLock(offset, length, F_UNLCK)) {
      throw Error("Cannot unlock " + path_ + ": " + SystemMessage(errno));
    }
  }

 private:
  // Both offset and offset + length must fit in the signed 64-bit off_t. For example, offset
  // INT64_MAX with length 1 is refused with EINVAL before fcntl is called.
  bool SetLock(std::uint64_t offset, std::uint64_t length, short type) {
    // A length of 0 would mean "to the end of any file" to fcntl: never what is meant here.
    if (length == 0 || offset > static_cast<std::uint64_t>(INT64_MAX) ||
        length > static_cast<std::uint64_t>(INT64_MAX) - offset) {
      errno = EINVAL;
      return false;
    }
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    range.l_pid = 0;  // required of open-file-description locks
    while (::fcntl(fd_.get(), F_OFD_SETLK, &range) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  Descriptor fd_;
  std::string path_;
};

}  // namespace

// Tries the exact name first. Only when that is not a regular file does it scan the folder for the
// first entry that equals name under ASCII case folding and is a regular file. readdir gives no
// order, so if two entries match, either may be returned. An unreadable folder gives nullopt.
std::optional<std::string> FindFileNoCase(const std::string& folder, std::string_view name) {
  const std::string exact = folder + "/" + std::string(name);
  struct stat st {};
  if (::stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return exact;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    if (AsciiEqualsNoCase(entry->d_name, name)) {
      const std::string candidate = folder + "/" + entry->d_name;
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        found = candidate;
        break;
      }
    }
  }
  ::closedir(dir);
  return found;
}

std::int32_t FileAge(const std::string& path) {
  struct stat st {};
  std::string actual = path;
  // A failed exact stat falls back to the case-insensitive lookup, so "DATA.DBF" still finds
  // "data.dbf".
  if (::stat(path.c_str(), &st) != 0) {
    const auto [folder, name] = SplitPath(path);
    const auto found = FindFileNoCase(folder, name);
    if (!found || ::stat(found->c_str(), &st) != 0) return -1;
  }
  // Folders and other non-regular files get -1, the same answer as a missing file.
  if (!S_ISREG(st.st_mode)) return -1;
  tm local{};
  const time_t seconds = st.st_mtime;
  if (localtime_r(&seconds, &local) == nullptr) return -1;
  const int year = local.tm_year + 1900;
  // The MS-DOS format holds the years 1980 to 2107 only.
  if (year < 1980 || year > 2107) return -1;
  // The date fills the high 16 bits: years since 1980 in bits 9-15, month 1-12 in bits 5-8, day in
  // bits 0-4. The time fills the low 16 bits: hour in bits 11-15, minute in 5-10, and seconds
  // halved in 0-4. So 59 seconds is stored as 29, and ages have two-second resolution.
  const std::uint32_t date =
      static_cast<std::uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  const std::uint32_t time =
      static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  // Once years since 1980 reach 64, bit 31 is set and the result is negative. -1 still cannot
  // arise, because it would need month 15.
  return static_cast<std::int32_t>((date << 16) | time);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  // Truncates an existing file or creates one with mode 0644, less the umask. The error tag lets
  // callers tell a failed create from a failed write.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw Error("Cannot create file \"" + path + "\". " + SystemMessage(errno), "EFCreateError");
  }
  // The PosixSharedFile takes over fd, so the descriptor is closed on every path out, including
  // the rethrow below.
  PosixSharedFile file(fd, path);
  try {
    file.WriteAt(0, std::as_bytes(std::span(bytes.data(), bytes.size())));
  } catch (const Error& e) {
    // Keeps the message but tags it as a write error.
    throw Error(e.what(), "EWriteError");
  }
}

std::unique_ptr<SharedFile> OpenSharedFile(const std::string& path, bool writable) {
  // Without O_CREAT, a missing file is an error and is never created.
  const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) throw Error("Cannot open file \"" + path + "\". " + SystemMessage(errno));
  return std::make_unique<PosixSharedFile>(fd, path);
}

std::unique_ptr<SharedFile> CreateNewFile(const std::string& path) {
  // O_EXCL makes creation fail when the path already exists, so of two callers only one can create
  // the file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw Error("Cannot create file \"" + path + "\". " + SystemMessage(errno));
  return std::make_unique<PosixSharedFile>(fd, path);
}

}  // namespace vel::platform
