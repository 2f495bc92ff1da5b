#pragma once

#include <windows.h>

#include <string_view>

namespace torvanel::setup::ui {

// Starts the installed launcher with the rights of the signed-in user rather than the setup's
// administrator rights: the desktop shell, which runs as that user, is asked to open it. Without
// a desktop shell window (a bare Wine session) the setup opens it itself. Whether the program
// started is not looked at.
void launchAsSignedInUser(HWND owner, std::string_view path);

}  // namespace torvanel::setup::ui
