#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "common/core/result.h"

namespace torvanel::setup {

// Creates or opens the uninstall entry in the 64-bit view of HKEY_LOCAL_MACHINE and writes all
// of its values. An existing entry is not emptied first: values it holds beyond ours remain.
// Values written before a failure stay.
Status writeUninstallRegistry(std::string_view installDir, std::string_view uninstallExe,
                              std::string_view iconPath, std::uint32_t estimatedSizeKB);

// The size of the files below `dir` in KiB (remainder dropped, capped at the largest 32-bit
// value). Links are not followed and unreadable entries are skipped: it never fails.
std::uint32_t estimateSizeKB(std::string_view dir);

// Writes a shell shortcut to `target` with the product's description and icon index 0,
// creating the shortcut's folder. COM is initialised on the calling thread for this call only.
Status createShortcut(std::string_view shortcutPath, std::string_view target,
                      std::string_view workingDir, std::string_view iconPath);

// Starts a program through the shell, in its own folder; whether it started is not looked at.
void launchPath(HWND owner, std::string_view path);

}  // namespace torvanel::setup
