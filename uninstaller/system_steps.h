#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/result.h"
#include "common/win/handles.h"

// The uninstaller's effects on the machine. Most are best effort: failures are ignored, as
// nothing can be done about them once the removal is under way.
namespace torvanel::uninstaller {

// Asks a running desktop application to end (POST /api/shutdown, 1.2 s for the whole
// exchange), then pauses 500 ms whatever happened, so that it can let go of its files.
void stopServer();

// Removes the uninstall entry with all its values and subkeys, in the 64-bit registry view.
void deleteUninstallRegistry();

// Removes the Start-menu and public desktop shortcuts; an empty ProgramData or PUBLIC skips one.
void removeShortcuts();

// A process that has been created but runs no code until it is resumed.
class SuspendedProcess {
 public:
  SuspendedProcess(win::UniqueHandle process, win::UniqueHandle thread)
      : process_(std::move(process)), thread_(std::move(thread)) {}
  // Lets it run, without waiting for it. When it cannot be resumed it is ended before it ran a
  // single instruction of its own, and false comes back once it is gone.
  bool resume();

 private:
  win::UniqueHandle process_;
  win::UniqueHandle thread_;
};

// Creates `program` with `args` (quoted so that it reads them back unchanged) suspended, without
// a console window, in `workingDir`.
Result<SuspendedProcess> startSuspended(const std::string& program, const std::vector<std::string>& args,
                                        const std::string& workingDir);

// Whether the process with this id still runs.
bool processStillRunning(std::uint32_t pid);

// Asks Windows to delete the file at its next start.
void deleteAtReboot(std::string_view path);

}  // namespace torvanel::uninstaller
