#pragma once

#include <string_view>

namespace torvanel::win {

// Asks the desktop shell, which runs as the signed-in user, to open `path` (in its own folder),
// so that a program started by an elevated process runs with the user's rights, not the
// administrator's. False when there is no desktop shell window to ask (a bare Wine session, a
// service) or it refused: the caller then decides how to start the program itself.
bool openThroughDesktopShell(std::string_view path);

}  // namespace torvanel::win
