#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "common/core/error.h"

namespace torvanel::win {

// The system's message text for a Windows error code or HRESULT, in the language of Windows,
// without the trailing line break. Unknown codes give "Fehler 0x%08X".
std::string systemMessage(DWORD code);

// An error whose text is the system's message for `code`.
Error systemError(DWORD code);
// The same for GetLastError(); read it before any other call can change it.
Error lastError();

// An error of a file operation, naming it as "<operation> <path>: <system message>".
Error fileError(std::string_view operation, std::string_view path, DWORD code);

}  // namespace torvanel::win
