#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvanel::win {

// The InstallLocation of the product's uninstall entry (64-bit view), if there is one.
std::optional<std::string> registeredInstallLocation();

// True when `dir` is recognisably an installation of this product: it holds an
// update-package.json that names the product with the launcher or the uninstaller beside it, or
// it is the folder of the uninstall entry. Setup, updater and uninstaller share this one test.
// Setup and uninstaller delete such a folder whole, and nothing else.
bool isProductInstallation(std::string_view dir);

}  // namespace torvanel::win
