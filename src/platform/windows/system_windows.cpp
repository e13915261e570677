#include <windows.h>
// After windows.h: the shell's command-line parser.
#include <shellapi.h>

#include <iostream>
#include <streambuf>
#include <thread>

#include "core/error.h"
#include "core/identity.h"
#include "platform/system.h"
#include "platform/windows/win_text.h"

namespace vel::platform {

namespace {

class SystemClock final : public Clock {
 public:
  DateTime Now() override {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return DateTime::FromParts(
        CivilDate{local.wYear, local.wMonth, local.wDay},
        CivilTime{local.wHour, local.wMinute, local.wSecond, local.wMilliseconds});
  }
  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

// UTF-8 in, the console's Unicode output out: complete characters are written with
// WriteConsoleW, a character cut by the buffer waits for its remaining bytes.
class ConsoleBuffer final : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}
  ConsoleBuffer(const ConsoleBuffer&) = delete;
  ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_.push_back(traits_type::to_char_type(c));
    if (pending_.size() >= kChunk) Flush();
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.size() >= kChunk) Flush();
    return count;
  }
  int sync() override {
    Flush();
    return 0;
  }

 private:
  static constexpr std::size_t kChunk = 4096;

  // The length of the longest prefix that ends on a character boundary.
  std::size_t CompleteLength() const {
    std::size_t end = pending_.size();
    std::size_t back = 0;
    while (back < 3 && back < end &&
           (static_cast<unsigned char>(pending_[end - 1 - back]) & 0xC0) == 0x80) {
      ++back;
    }
    if (back == end) return end;
    const auto lead = static_cast<unsigned char>(pending_[end - 1 - back]);
    const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return needed > back + 1 ? end - 1 - back : end;
  }

  void Flush() {
    const std::size_t length = CompleteLength();
    const std::wstring wide = win::FromUtf8(std::string_view(pending_).substr(0, length));
    pending_.erase(0, length);
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      const DWORD part = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(console_, wide.data() + done, part, &written, nullptr) || written == 0) {
        break;
      }
      done += written;
    }
  }

  HANDLE console_;
  std::string pending_;
};

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The console buffers for the process's life; the originals come back before the standard
// streams are flushed for the last time.
class ConsoleStreams {
 public:
  ConsoleStreams()
      : out_(GetStdHandle(STD_OUTPUT_HANDLE)),
        err_(GetStdHandle(STD_ERROR_HANDLE)),
        old_out_(IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)) ? std::cout.rdbuf(&out_) : nullptr),
        old_err_(IsConsole(GetStdHandle(STD_ERROR_HANDLE)) ? std::cerr.rdbuf(&err_) : nullptr) {}
  ~ConsoleStreams() {
    if (old_out_ != nullptr) {
      std::cout.flush();
      std::cout.rdbuf(old_out_);
    }
    if (old_err_ != nullptr) {
      std::cerr.flush();
      std::cerr.rdbuf(old_err_);
    }
  }
  ConsoleStreams(const ConsoleStreams&) = delete;
  ConsoleStreams& operator=(const ConsoleStreams&) = delete;

 private:
  ConsoleBuffer out_;
  ConsoleBuffer err_;
  std::streambuf* old_out_;
  std::streambuf* old_err_;
};

}  // namespace

std::unique_ptr<Clock> MakeSystemClock() { return std::make_unique<SystemClock>(); }

std::string ProgramPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  bool lossy = false;
  std::string path = win::Narrow(buffer, win::kAnsiCodePage, &lossy);
  if (lossy) {
    throw Error("The program folder \"" + win::ToUtf8(buffer) +
                "\" holds characters outside the Windows-1251 code page; move the program to a "
                "folder whose name has Latin or Cyrillic letters only");
  }
  return path;
}

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
}

std::optional<std::string> GetEnvironment(const char* name) {
  const std::wstring wide_name = win::Widen(name);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  value.resize(length < size ? length : 0);
  return win::Narrow(value);
}

void ReportErrorEvent(std::string_view source, std::string_view message) {
  const std::wstring wide = win::Widen(message);
  if (HANDLE log = RegisterEventSourceW(nullptr, win::Widen(source).c_str())) {
    const wchar_t* strings[] = {wide.c_str()};
    // Event 1 of the program's message table is "%1": the event viewer shows the text whole.
    ReportEventW(log, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(log);
  }
  std::cerr << win::ToUtf8(win::Widen(source)) << ": " << win::ToUtf8(wide) << std::endl;
}

std::string ToOemText(std::string_view text) {
  // Windows-1251 → UTF-16 → the system's OEM code page: the same as CharToOemA on a Russian
  // system, and still right where the ANSI code page is another.
  return win::Narrow(win::Widen(text), GetOEMCP());
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  (void)argc;
  (void)argv;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(win::Narrow(wide[i]));
  LocalFree(wide);
  return args;
}

void UseUnicodeConsole() { static ConsoleStreams streams; }

bool MessagesGoToConsole() {
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) return true;
  }
  // A console of our own (the program was started from Explorer) closes with the program:
  // only a console shared with the program that started us keeps the text readable.
  DWORD processes[2] = {};
  return GetConsoleProcessList(processes, 2) > 1;
}

void ShowMessageBox(std::string_view text, bool error) {
  MessageBoxW(nullptr, win::Widen(text).c_str(), win::Widen(kDisplayName).c_str(),
              MB_OK | MB_SETFOREGROUND | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace vel::platform
