/*
 * Pure rules for update packages, free of any shared state. safeRel turns an archive member name
 * into a relative path or refuses it, and allowedUpdatePath limits which of those paths an update
 * may write. A PackageMembers instance remembers the names seen so far, so one instance serves
 * exactly one package and refuses a member whose Windows name repeats an earlier one.
 * decodePackageInfo reads the package's own JSON description, and checkPackageProduct compares its
 * product with this program's. insideFolder compares two cleaned paths by prefix.
 */
#include "updater/package_rules.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/core/windows_names.h"
#include "common/product.h"
#include "updater/messages.h"

namespace torvanel::updater {
namespace {

// Each entry is matched whole and with exact case, after backslashes become slashes; no other file
// at the package root is allowed.
constexpr std::string_view kRootFiles[] = {"app.ico",          "logo.png",
                                           "LICENSE.txt",      "Uninstall.exe",
                                           "update-package.json", "TorvanelDevelopmentTool.exe",
                                           "TorvanelDevelopmentToolUpdater.exe"};

bool isAbsoluteWindowsPath(std::string_view path) {
  const bool drive = path.size() >= 3 && path[1] == ':' && path[2] == '\\' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  // Matches a drive letter of either case followed by ":\", and any path that starts with two
  // backslashes, such as a UNC share.
  return drive || path.starts_with("\\\\");
}

}  // namespace

Result<std::string> safeRel(std::string_view memberName) {
  std::string name(memberName);
  std::replace(name.begin(), name.end(), '\\', '/');
  // One leading slash is dropped, so "/app.ico" becomes a relative name before it is cleaned.
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  const std::string cleaned = cleanPath(name);
  // A name that cleans to the current folder extracts nothing, and the empty result tells the
  // caller to skip it rather than fail.
  if (cleaned == "." || cleaned == ".\\") return std::string();
  // After cleaning, a leading ".." element means the name climbs out of the target folder.
  if (isAbsoluteWindowsPath(cleaned) || cleaned == ".." || cleaned.starts_with("..\\")) {
    return Error(std::string(text::kUnsafeMemberName) + std::string(memberName));
  }
  return cleaned;
}

bool allowedUpdatePath(std::string_view memberPath) {
  std::string path(memberPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  for (std::string_view root : kRootFiles) {
    if (path == root) return true;
  }
  // The trailing slash in each prefix keeps "serverx/a" out, and "Server/a" fails as well because
  // case must match exactly.
  return path.starts_with("server/") || path.starts_with("desktop/app/");
}

Status PackageMembers::admit(std::string_view storedName, std::string_view memberPath) {
  if (hasStreamOrDeviceElement(memberPath)) return Error(std::string(text::kUnsafeMemberName) + std::string(storedName));
  // The key folds spellings that Windows treats as one name, so "App.ico" and "app.ico." collide.
  // The first stored name stays in the map and is quoted in the error.
  const auto [earlier, added] = stored_.emplace(windowsNameKey(memberPath), std::string(storedName));
  if (!added) {
    return Error(std::string(text::kSameFileTwice) + "„" + earlier->second + "“ und „" + std::string(storedName) + "“");
  }
  return {};
}

bool insideFolder(std::string_view target, std::string_view folder) {
  std::string prefix = cleanPath(folder);
  // The added backslash keeps "C:\App" from matching "C:\AppData\x", and a folder that already
  // ends in one, such as "C:\", is not doubled.
  if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
  return cleanPath(target).starts_with(prefix);
}

Result<PackageInfo> decodePackageInfo(std::string_view text) {
  // With exceptions off, any syntax error, including trailing text, yields a discarded value
  // instead of a throw.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) return Error::wrap(text::kPackageInfoInvalid, Error("kein gültiges JSON"));
  if (!document.is_object()) {
    return Error::wrap(text::kPackageInfoInvalid, Error(std::string("JSON ist ") + document.type_name() + ", erwartet object"));
  }
  PackageInfo info;
  for (const auto& [key, value] : document.items()) {
    std::string* field = equalsIgnoringAsciiCase(key, "product")   ? &info.product
                         : equalsIgnoringAsciiCase(key, "version") ? &info.version
                                                                   : nullptr;
    // Unknown keys and null values are skipped, which leaves the field empty. When two keys differ
    // only in case, the one iterated last wins.
    if (field == nullptr || value.is_null()) continue;
    if (!value.is_string()) {
      return Error::wrap(text::kPackageInfoInvalid,
                         Error("JSON-Typfehler: " + key + " ist " + value.type_name() + ", erwartet string"));
    }
    *field = value.get<std::string>();
  }
  return info;
}

Status checkPackageProduct(const PackageInfo& info) {
  if (info.product != product::kDisplayName) return Error(std::string(text::kPackageOtherProduct) + info.product);
  return {};
}

}  // namespace torvanel::updater
