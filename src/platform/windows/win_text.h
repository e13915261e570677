// Text at the edge of the Win32 API: the service's Windows-1251 bytes to UTF-16 and back, and
// the system's own text for an error code. Shared by the files of the Windows backend only.
#pragma once

#include <string>
#include <string_view>

namespace vel::platform::win {

constexpr unsigned kAnsiCodePage = 1251;

// Every byte of `text` in `code_page` as UTF-16 (Windows-1251 by default, whatever the
// system's ANSI code page is).
std::wstring Widen(std::string_view text, unsigned code_page = kAnsiCodePage);

// UTF-16 as bytes of `code_page`; a character the code page cannot hold becomes '?' and sets
// *lossy when given.
std::string Narrow(std::wstring_view text, unsigned code_page = kAnsiCodePage,
                   bool* lossy = nullptr);

// UTF-16 as UTF-8.
std::string ToUtf8(std::wstring_view text);
// UTF-8 as UTF-16 (ill-formed sequences become U+FFFD).
std::wstring FromUtf8(std::string_view text);

// The system's message for an error code (GetLastError, Winsock) in Windows-1251, without the
// trailing line break; "System error N" when the system has none.
std::string SystemErrorText(unsigned long code);

}  // namespace vel::platform::win
