/*
 * Decides whether a folder is an installation of this product. The evidence is an
 * update-package.json naming the product beside one of its programs, or the InstallLocation of the
 * product's uninstall entry in HKLM. Each check answers false when anything cannot be opened, read
 * or parsed, so a folder that cannot be examined never counts.
 */
#include "common/install/installation.h"

#include <windows.h>

#include <string>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/install/package_identity.h"
#include "common/product.h"
#include "common/win/handles.h"

namespace torvanel::win {
namespace {

// update-package.json is a few lines; anything much larger is not ours.
constexpr DWORD kIdentityLimit = 64 * 1024;

std::optional<std::string> readSmallFile(std::string_view path) {
  // Read and write sharing let a file that another process holds open still be read. A single
  // ReadFile of at most 64 KiB is made, so any longer content is cut there.
  UniqueFile file(::CreateFileW(wptr(path).get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string content(kIdentityLimit, '\0');
  DWORD got = 0;
  if (!::ReadFile(file.get(), content.data(), kIdentityLimit, &got, nullptr)) return std::nullopt;
  content.resize(got);
  return content;
}

bool isRegularFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(wptr(path).get());
  // A missing path gives INVALID_FILE_ATTRIBUTES and counts as no file.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

std::optional<std::string> registeredInstallLocation() {
  const std::string keyPath = joinPath(product::kUninstallKeyParent, product::kUninstallKeyName);
  UniqueRegKey key;
  // KEY_WOW64_64KEY makes 32-bit and 64-bit builds read the same entry.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, wptr(keyPath).get(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD bytes = 0;
  if (::RegGetValueW(key.get(), nullptr, L"InstallLocation", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return std::nullopt;
  }
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(key.get(), nullptr, L"InstallLocation", RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The second call sets bytes to what it wrote; trailing terminators are stripped so that
  // fromWide sees only the path.
  value.resize(bytes / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return fromWide(value.data(), value.size());
}

bool isProductInstallation(std::string_view dir) {
  // An update-package.json alone is no evidence: one is left wherever an update package was
  // unpacked by hand (Downloads, say). One of our programs must be beside it.
  if (const auto identity = readSmallFile(joinPath(dir, "update-package.json"));
      identity && namesThisProduct(*identity) &&
      (isRegularFile(joinPath(dir, product::kLauncherFileName)) ||
       isRegularFile(joinPath(dir, product::kUninstallerFileName)))) {
    return true;
  }
  const auto registered = registeredInstallLocation();
  return registered && sameFolder(*registered, dir);
}

}  // namespace torvanel::win
