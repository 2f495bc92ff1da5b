#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The uninstaller's effects on the machine. Each is best effort: failures are ignored, as
// nothing can be done about them once the removal is under way.
namespace torvanel::uninstaller {

// Asks a running desktop application to end (POST /api/shutdown, 1.2 s for the whole
// exchange), then pauses 500 ms whatever happened, so that it can let go of its files.
void stopServer();

// Removes the uninstall entry with all its values and subkeys, in the 64-bit registry view.
void deleteUninstallRegistry();

// Removes the Start-menu and public desktop shortcuts; an empty ProgramData or PUBLIC skips one.
void removeShortcuts();


// Starts `program` with `args` (quoted so that it reads them back unchanged), without a
// console window, in `workingDir`, and does not wait. False when it could not be started.
bool startDetached(const std::string& program, const std::vector<std::string>& args, const std::string& workingDir);

// Whether the process with this id still runs.
bool processStillRunning(std::uint32_t pid);

// Asks Windows to delete the file at its next start.
void deleteAtReboot(std::string_view path);

}  // namespace torvanel::uninstaller
