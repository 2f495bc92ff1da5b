#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvanel::setup {

// True when `text` names a folder from a volume root on its own: a drive with a separator
// ("C:\x", "C:/x") or a share ("\\server\share\x"). Anything else ("x", "C:x", "\x") depends on
// the current folder of the process and needs the system to make it absolute.
bool isFullPath(std::string_view text);

// The install folder as setup uses it everywhere (folder, shortcuts, uninstall entry): `fullPath`
// cleaned lexically, with backslashes only and no separator at the end. nullopt when it is no
// folder setup can install into: not a full path, a volume root (no sibling folder next to it),
// a device path ("\\?\", "\\.\"), or an element that Windows would not keep as written (a
// character such as ":" or "*", a trailing dot or blank, a device name such as "NUL").
std::optional<std::string> cleanInstallDir(std::string_view fullPath);

// The settings page's answer to a folder text that cannot be made into such a folder.
std::string invalidInstallDirText(std::string_view text);

// A folder beside `installDir` in the same parent: "<name>.<tag>-<number>". Setup builds the new
// installation in one and moves the previous one aside into another, so that both stay on the
// same volume and a rename swaps them.
std::string siblingFolder(std::string_view installDir, std::string_view tag, unsigned long number);

}  // namespace torvanel::setup
