#pragma once

#include <string>
#include <vector>

namespace torvanel::uninstaller {

// The whole program: cleanup mode when argument 1 is "--cleanup", otherwise the uninstallation
// with its questions. Every path ends with exit code 0, which it returns.
int runUninstaller();

// The normal mode: asks, stops the desktop application, removes the uninstall entry and the
// shortcuts and leaves the folders to a temporary copy of itself. `args` after the program name.
void uninstall(const std::vector<std::string>& args);

// The temporary copy's work: waits for the uninstaller to end, removes the install directory
// and, on request, the data directory, and has its own file (and the cleanup folder it was put
// in) deleted at the next restart.
void cleanupMode(const std::vector<std::string>& args);

}  // namespace torvanel::uninstaller
