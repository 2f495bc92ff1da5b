#pragma once

#include <windows.h>

#include <string>

namespace torvanel::setup::ui {

// The shell's folder dialog. Cancelled, or a choice without a file-system path: `current`
// comes back unchanged.
std::string browseFolder(HWND owner, const std::string& current);

}  // namespace torvanel::setup::ui
