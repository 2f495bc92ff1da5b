#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the uninstaller decides, free of Windows calls: its mode, the cleanup copy's command
// line and the paths it works on.
namespace torvanel::uninstaller {

inline constexpr std::string_view kCleanupFlag = "--cleanup";
inline constexpr std::string_view kQuietFlag = "--quiet";

// `args` are the arguments after the program name. Cleanup mode only when the first one is
// "--cleanup": anywhere else it is an argument of the normal mode like any other.
bool isCleanupMode(const std::vector<std::string>& args);
// "--quiet" anywhere after the program name.
bool isQuiet(const std::vector<std::string>& args);

// What the cleanup copy is asked to do.
struct CleanupRequest {
  std::string installDir;
  std::string dataDir;
  bool deleteData = false;
  std::uint32_t pid = 0;  // the uninstaller to wait for; 0: nothing to wait for
};

// Reads "--cleanup", install dir, data dir, "1"/"0", process id. Fewer than four arguments
// after the flag ask for nothing; the process id may be missing.
std::optional<CleanupRequest> readCleanupRequest(const std::vector<std::string>& args);
// A decimal process id; anything that is no such number (signs, blanks, overflow) is 0.
std::uint32_t parseProcessId(std::string_view text);
// The arguments of the cleanup copy after its program name, in the order readCleanupRequest reads.
std::vector<std::string> cleanupArguments(const CleanupRequest& request);

// The data directory below LOCALAPPDATA. Empty when LOCALAPPDATA is unset or empty: a path
// joined onto nothing would be relative, and removing it would hit whatever folder the
// cleanup copy happens to run in.
std::string dataDirectory(std::string_view localAppData);
// Only a data directory of the product, given as a full path, is ever removed: never its
// parent "olvex", never some other folder named on a hand-made cleanup command line.
bool mayRemoveDataDirectory(std::string_view dataDir);

// "C:\..." or "\\server\share\...": a path that does not depend on the working directory.
bool isAbsolutePath(std::string_view path);

// The folder of the cleanup copy, made fresh for each run below Windows' own temporary folder
// (win::makeProtectedFolder adds a random number).
inline constexpr std::string_view kCleanupFolderPrefix = "olvex-TorvanelDevelopmentTool-Cleanup-";

// The uninstaller's temporary copy in `folder`, named after the uninstaller's process id.
std::string temporaryCopyPath(std::string_view folder, std::uint32_t pid);

// Whether the cleanup copy at `selfPath` is the one that the uninstaller with the request's
// process id put into a cleanup folder of its own directly below `protectedRoot`. Such a folder is
// admin-only, and the uninstaller that made it has checked the install directory before it wrote
// the command line; only then may the copy remove that directory without checking it again (the
// uninstall entry, one way of knowing an installation, is gone by the time the copy runs).
bool isUninstallersCleanupCopy(std::string_view selfPath, std::string_view protectedRoot,
                               const CleanupRequest& request);

// Waits for the uninstaller that started the cleanup copy: at most 11 checks 100 ms apart,
// none for process id 0. Returns how many checks were made.
int waitForPid(std::uint32_t pid, const std::function<bool(std::uint32_t)>& stillRunning,
               const std::function<void(std::chrono::milliseconds)>& sleep);

}  // namespace torvanel::uninstaller
