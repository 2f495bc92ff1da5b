/*
 * Turns Windows error codes into text with FormatMessageW and wraps that text into Error values;
 * fileError prefixes the operation and path.
 */
#include "common/win/system_error.h"

#include <cstdio>

#include "common/core/text.h"
#include "common/win/handles.h"

namespace torvanel::win {

std::string systemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE source = nullptr;
  // Codes in 12000..12200 are looked up in WinHTTP's message table when that module is loaded;
  // otherwise the system table is used.
  if (code >= 12000 && code <= 12200) {
    // WinHTTP keeps its texts in its own module.
    source = ::GetModuleHandleW(L"winhttp.dll");
    if (source != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  }
  const DWORD length = ::FormatMessageW(flags, source, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Frees the LocalAlloc'ed buffer on every return path, including the fallback.
  UniqueLocal owner(buffer);
  if (length == 0 || buffer == nullptr) {
    char fallback[32];
    // The fallback shows the code as eight upper-case hex digits after the fixed prefix.
    std::snprintf(fallback, sizeof fallback, "Fehler 0x%08lX", static_cast<unsigned long>(code));
    return fallback;
  }
  std::string text = fromWide(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

Error systemError(DWORD code) { return Error(systemMessage(code), code); }

Error lastError() { return systemError(::GetLastError()); }

Error fileError(std::string_view operation, std::string_view path, DWORD code) {
  std::string text(operation);
  text += ' ';
  text += path;
  return Error::wrap(text, systemError(code));
}

}  // namespace torvanel::win
