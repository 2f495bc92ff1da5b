#include "setup/install/uninstall_entry.h"

#include <limits>

#include "common/product.h"

namespace torvanel::setup {

// GCC 12 at -O3 takes the inlined copy of `"\"" + std::string(...)` for a memcpy that may overlap
// itself: a known false positive of its -Wrestrict (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::vector<RegistryText> uninstallTexts(std::string_view installDir, std::string_view uninstallExe,
                                         std::string_view iconPath) {
  const std::string quotedUninstaller = "\"" + std::string(uninstallExe) + "\"";
  return {
      {"DisplayName", std::string(product::kDisplayName)},
      {"DisplayVersion", std::string(product::kVersion)},
      {"Publisher", std::string(product::kMaker)},
      {"InstallLocation", std::string(installDir)},
      {"DisplayIcon", "\"" + std::string(iconPath) + "\""},
      {"UninstallString", quotedUninstaller},
      {"QuietUninstallString", quotedUninstaller + " --quiet"},
  };
}
#pragma GCC diagnostic pop

std::uint32_t sizeInKB(std::int64_t totalBytes) {
  if (totalBytes < 0) return 0;
  const std::uint64_t kb = static_cast<std::uint64_t>(totalBytes) / 1024;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(kb > kMax ? kMax : kb);
}

}  // namespace torvanel::setup
