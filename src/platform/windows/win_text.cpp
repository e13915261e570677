/*
 * Converts text between byte code pages and the UTF-16 that Win32 takes, and turns a system error
 * code into readable text. Each conversion asks Windows twice: first for the output length with no
 * buffer, then to fill a string of exactly that length. A failed conversion gives an empty string,
 * the same as empty input.
 */
#include "platform/windows/win_text.h"

#include <windows.h>

#include <limits>

namespace vel::platform::win {

namespace {

// Win32 lengths are int, so a longer input is cut to INT_MAX units rather than wrapping to a
// negative size.
int CheckedSize(std::size_t size) {
  return size > static_cast<std::size_t>(std::numeric_limits<int>::max())
             ? std::numeric_limits<int>::max()
             : static_cast<int>(size);
}

// The length is passed explicitly, so no terminating null is counted or written into the result.
std::wstring ToWide(std::string_view text, unsigned code_page, DWORD flags) {
  if (text.empty()) return {};
  const int size = CheckedSize(text.size());
  const int length = MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, flags, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

std::wstring Widen(std::string_view text, unsigned code_page) { return ToWide(text, code_page, 0); }

std::string Narrow(std::wstring_view text, unsigned code_page, bool* lossy) {
  if (lossy != nullptr) *lossy = false;
  if (text.empty()) return {};
  const int size = CheckedSize(text.size());
  // UTF-8 and UTF-7 refuse the default-character arguments.
  const bool utf = code_page == CP_UTF8 || code_page == CP_UTF7;
  BOOL used_default = FALSE;
  // Without WC_NO_BEST_FIT_CHARS an unmappable character could become a look-alike; with it, such
  // a character becomes the '?' default. For UTF-8 and UTF-7 *lossy stays false.
  const int length = WideCharToMultiByte(code_page, utf ? 0 : WC_NO_BEST_FIT_CHARS, text.data(),
                                         size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(code_page, utf ? 0 : WC_NO_BEST_FIT_CHARS, text.data(), size, narrow.data(),
                      length, utf ? nullptr : "?", utf ? nullptr : &used_default);
  if (lossy != nullptr) *lossy = used_default != FALSE;
  return narrow;
}

std::string ToUtf8(std::wstring_view text) { return Narrow(text, CP_UTF8); }

std::wstring FromUtf8(std::string_view text) { return ToWide(text, CP_UTF8, 0); }

std::string SystemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the message and stores its address through this
  // argument, hence the cast of &buffer; it is released with LocalFree below.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  // System messages end with CR LF, e.g. "Access is denied.\r\n" becomes "Access is denied.".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) return "System error " + std::to_string(code);
  return Narrow(text);
}

}  // namespace vel::platform::win
