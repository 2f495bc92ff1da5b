#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/core/result.h"

namespace torvanel::setup {

// The folder text of the wizard as an absolute, clean install folder (see cleanInstallDir): a
// relative or drive-relative text is made absolute against the current folder first. Fails
// with invalidInstallDirText when there is no such folder.
Result<std::string> absoluteInstallDir(std::string_view text);

// The protection of the new install folder: what Program Files gives its subfolders, and
// nothing inherited from a parent that users may change.
std::string_view installFolderSddl();

// Creates the missing parents of `installDir` and a new, empty sibling folder of it (see
// siblingFolder) with installFolderSddl(); returns that folder's path.
Result<std::string> createNewInstallFolder(const std::string& installDir);

// Puts the complete new installation `newDir` in the place of `installDir`: the previous
// folder there (if any) is renamed aside first and its new path returned, for the caller to
// delete. When `newDir` cannot take its place the previous folder is put back.
Result<std::optional<std::string>> swapInstallFolder(const std::string& newDir, const std::string& installDir);

}  // namespace torvanel::setup
