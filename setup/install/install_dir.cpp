/*
 * Checks and normalizes the folder text setup installs into. isFullPath accepts only drive-rooted
 * or share-rooted text; cleanInstallDir runs cleanPath, skips the volume prefix, then checks every
 * remaining element against Windows naming rules through isKeptAsWritten and isDeviceName.
 * siblingFolder derives neighbouring folder names from such a cleaned path.
 */
#include "setup/install/install_dir.h"

#include <array>

#include "common/core/path.h"

namespace torvanel::setup {
namespace {

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Names that open a device wherever they stand, also with an extension ("nul.txt").
bool isDeviceName(std::string_view element) {
  const std::string_view stem = element.substr(0, element.find('.'));
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view name : kPlain) {
    if (equalsIgnoringCase(stem, name)) return true;
  }
  // Only COM1..COM9 and LPT1..LPT9: "COM0" fails the digit test and "COM10" the length of four.
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
    return equalsIgnoringCase(stem.substr(0, 3), "COM") || equalsIgnoringCase(stem.substr(0, 3), "LPT");
  }
  return false;
}

bool isKeptAsWritten(std::string_view element) {
  // Windows drops a trailing dot or blank, so "app." would not stay as written; an empty element
  // is refused as well.
  if (element.empty() || element.back() == '.' || element.back() == ' ') return false;
  for (const char c : element) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) return false;
  }
  return !isDeviceName(element);
}

}  // namespace

bool isFullPath(std::string_view text) {
  if (text.size() >= 3 && isDriveLetter(text[0]) && text[1] == ':' && isPathSeparator(text[2])) return true;
  // A share needs exactly two leading separators; "\\\x" fails on its third character.
  return text.size() >= 3 && isPathSeparator(text[0]) && isPathSeparator(text[1]) && !isPathSeparator(text[2]);
}

std::optional<std::string> cleanInstallDir(std::string_view fullPath) {
  if (!isFullPath(fullPath)) return std::nullopt;
  const std::string clean = cleanPath(fullPath);
  std::size_t rest = 0;
  // Drive form: "C:\" is the volume root, and the elements start right after it.
  if (clean[1] == ':') {
    rest = 3;
  } else {
    // "\\server\share\": the server and the share are the volume.
    const std::size_t shareStart = clean.find('\\', 2);
    if (shareStart == std::string::npos) return std::nullopt;
    const std::string_view server = std::string_view(clean).substr(2, shareStart - 2);
    // The device prefixes "\\?\" and "\\.\" parse as server "?" or "." and are refused here.
    if (server == "?" || server == ".") return std::nullopt;
    const std::size_t shareEnd = clean.find('\\', shareStart + 1);
    // No separator after the share, or an empty share from two backslashes in a row, leaves no
    // complete volume.
    if (shareEnd == std::string::npos || shareEnd == shareStart + 1) return std::nullopt;
    rest = shareEnd + 1;
  }
  // Nothing after the root: "C:\" has size 3 and rest 3, a volume root with no parent for a
  // sibling folder.
  if (rest >= clean.size()) return std::nullopt;
  std::size_t start = rest;
  // The <= lets the last element, which ends at clean.size(), be checked; "C:\a\b" yields "a" at
  // 3, then "b" at 5, and start 7 ends the loop.
  while (start <= clean.size()) {
    std::size_t end = clean.find('\\', start);
    if (end == std::string::npos) end = clean.size();
    const std::string_view element = std::string_view(clean).substr(start, end - start);
    // cleanPath keeps ".." only where it would climb above the root; here nothing may.
    if (element == ".." || !isKeptAsWritten(element)) return std::nullopt;
    start = end + 1;
  }
  return clean;
}

std::string invalidInstallDirText(std::string_view text) {
  return "Der Installationsordner „" + std::string(text) +
         "“ kann nicht verwendet werden. Bitte einen vollständigen Ordnerpfad angeben, zum Beispiel "
         "„C:\\Program Files\\Torvanel Development Tool“.";
}

// "C:\Apps\Tool" with tag "neu" and 42 gives "C:\Apps\Tool.neu-42", in the same parent.
std::string siblingFolder(std::string_view installDir, std::string_view tag, unsigned long number) {
  return joinPath(parentPath(installDir),
                  baseName(installDir) + "." + std::string(tag) + "-" + std::to_string(number));
}

}  // namespace torvanel::setup
