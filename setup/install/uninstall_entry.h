#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvanel::setup {

struct RegistryText {
  std::string_view name;
  std::string value;
};

// The text values of the uninstall entry. Paths that Windows runs or loads are quoted, so that
// an install directory with blanks stays one path; InstallLocation stays as the user gave it.
std::vector<RegistryText> uninstallTexts(std::string_view installDir, std::string_view uninstallExe,
                                         std::string_view iconPath);

// EstimatedSize from a byte total: whole KiB, nothing below zero, at most what a DWORD holds.
std::uint32_t sizeInKB(std::int64_t totalBytes);

}  // namespace torvanel::setup
