#pragma once

namespace torvanel::launcher {

// Checks the installation and starts the desktop application; reports every problem in a
// message box. Always returns exit code 0.
int runLauncher();

}  // namespace torvanel::launcher
