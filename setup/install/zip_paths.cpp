#include "setup/install/zip_paths.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/core/windows_names.h"

namespace torvanel::setup {
namespace {

std::vector<std::string_view> splitElements(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || isPathSeparator(path[i])) {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Names Windows would not take as a plain path below the target: a root, a drive, a UNC or
// device prefix, a stream (":" in any element), a device name, or an element whose trailing
// dots and blanks Windows would silently drop (".. " would climb like "..").
bool isWindowsSpecial(std::string_view name) {
  if (!name.empty() && isPathSeparator(name.front())) return true;
  for (std::string_view element : splitElements(name)) {
    if (element.find(':') != std::string_view::npos) return true;
    if (element.empty() || element == "." || element == "..") continue;
    if (element.back() == '.' || element.back() == ' ') return true;
    if (isReservedDeviceName(element)) return true;
  }
  return false;
}

// The elements of `candidate` below `base`, both cleaned; nullopt when `candidate` does not lie
// at or below `base`. Elements compare without regard to letter case, as Windows does.
std::optional<std::string> relativeBelow(std::string_view base, std::string_view candidate) {
  std::vector<std::string_view> baseParts = base == "." ? std::vector<std::string_view>{} : splitElements(base);
  if (!baseParts.empty() && baseParts.back().empty()) baseParts.pop_back();  // a root such as "C:\"
  const std::vector<std::string_view> candidateParts = splitElements(candidate);
  if (candidateParts.size() < baseParts.size()) return std::nullopt;
  for (std::size_t i = 0; i < baseParts.size(); ++i) {
    if (!equalsIgnoringAsciiCase(baseParts[i], candidateParts[i])) return std::nullopt;
  }
  std::string rest;
  for (std::size_t i = baseParts.size(); i < candidateParts.size(); ++i) {
    if (!rest.empty()) rest += '\\';
    rest.append(candidateParts[i]);
  }
  return rest.empty() ? "." : rest;
}

}  // namespace

std::string normalizeZipName(std::string_view stored) {
  std::string name(stored);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string commonRoot(std::span<const zip::Entry> entries) {
  std::string root;
  for (const zip::Entry& entry : entries) {
    const std::string normalized = normalizeZipName(entry.name);
    std::string_view name = normalized;
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    if (name.empty()) continue;
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view first = name.substr(0, slash);
    if (root.empty()) {
      root = first;
    } else if (first != root) {
      return {};
    }
  }
  return root.empty() ? std::string() : root + "/";
}

Result<std::string> safeJoin(std::string_view dest, std::string_view name) {
  const Error refused("ungültiger ZIP-Pfad: " + std::string(name));
  if (isWindowsSpecial(name)) return refused;
  const std::string cleanName = cleanPath(name);
  if (cleanName == ".") return std::string(dest);
  std::string candidate = cleanPath(joinPath(dest, cleanName));
  const std::optional<std::string> relative = relativeBelow(cleanPath(dest), candidate);
  // The test is on the text: a first element such as "..data" is refused as well.
  if (!relative || relative->starts_with("..")) return refused;
  return candidate;
}

}  // namespace torvanel::setup
