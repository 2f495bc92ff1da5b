#pragma once

#include <windows.h>

#include <string_view>

namespace torvanel::win {

// Writes all bytes to a standard stream (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE) as they are: no
// line-end conversion, unlike the C runtime's text streams. A failed write ends silently.
void writeStandardStream(DWORD which, std::string_view bytes);

}  // namespace torvanel::win
