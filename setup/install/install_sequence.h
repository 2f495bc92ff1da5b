#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/core/result.h"

namespace torvanel::setup {

// The whole installation, run once on the install thread: from stopping a running instance to
// the uninstall entry. It reports through setInstallProgress and ends with exactly one
// completion message (failInstall or the success post); it never throws.
void installProduct(const std::string& installDir, bool desktopShortcut);

// What one run owns: the temporary folder, once made, is removed on every way out.
struct InstallRun {
  std::optional<std::string> tempDir;
};

// Runs the steps of one installation and reports their failure through failInstall. A fault
// that escapes them (an exception of any kind from a library or from the runtime) still ends
// the run with exactly one completion message, "unerwarteter Fehler: %v", and the temporary
// folder is removed on every way out.
void runGuarded(const std::function<Status(InstallRun&)>& body);

// The text that refuses to install into a folder that holds other data.
std::string foreignFolderMessage(const std::string& installDir);

}  // namespace torvanel::setup
