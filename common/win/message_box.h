#pragma once

#include <windows.h>

#include <string_view>

namespace torvanel::win {

// MessageBoxW with UTF-8 texts. A text that holds a zero character is shown empty.
// Modal: blocks the calling thread until the user closes the box. Returns the button's id.
int showMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT flags);

}  // namespace torvanel::win
