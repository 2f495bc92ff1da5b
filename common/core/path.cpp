/*
 * Lexical operations on Windows paths. volumeLength finds the drive or UNC prefix, which
 * cleanPath, parentPath and baseName keep apart from their element handling. matchPattern does
 * wildcard matching with a single backtrack point.
 */
#include "common/core/path.h"

#include <vector>

namespace torvanel {
namespace {

// Length of the volume part: "C:" or "\\server\share"; 0 when there is none.
std::size_t volumeLength(std::string_view path) {
  // A drive prefix needs an ASCII letter followed by ":". "C:foo" therefore gives 2, even without
  // a separator.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return 2;
  }
  // Two separators followed by a name start a UNC path. For example "\\srv" gives 5, and
  // "\\srv\share\x" ends after the share at 11.
  if (path.size() >= 3 && isPathSeparator(path[0]) && isPathSeparator(path[1]) && !isPathSeparator(path[2])) {
    // UNC: \\server\share; without a share the volume is the server part alone.
    std::size_t serverEnd = 2;
    while (serverEnd < path.size() && !isPathSeparator(path[serverEnd])) ++serverEnd;
    if (serverEnd >= path.size()) return serverEnd;
    std::size_t shareEnd = serverEnd + 1;
    while (shareEnd < path.size() && !isPathSeparator(path[shareEnd])) ++shareEnd;
    // An empty share, as in "\\srv\\x", leaves the volume at the server alone.
    return shareEnd == serverEnd + 1 ? serverEnd : shareEnd;
  }
  return 0;
}

}  // namespace

bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

std::string joinPath(std::string_view base, std::string_view name) {
  if (base.empty()) return std::string(name);
  if (name.empty()) return std::string(base);
  std::string out(base);
  // Leading separators of name are skipped, so "C:\a" plus "\b" gives "C:\a\b" without a doubled
  // separator.
  if (!isPathSeparator(out.back())) out += '\\';
  std::size_t skip = 0;
  while (skip < name.size() && isPathSeparator(name[skip])) ++skip;
  out.append(name.substr(skip));
  return out;
}

std::string cleanPath(std::string_view path) {
  const std::size_t volLen = volumeLength(path);
  std::string volume(path.substr(0, volLen));
  for (char& c : volume) {
    if (c == '/') c = '\\';
  }
  std::string_view rest = path.substr(volLen);
  // Rooted paths drop a ".." that has nothing left to remove, while relative paths keep it at
  // their start.
  const bool rooted = !rest.empty() && isPathSeparator(rest[0]);

  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isPathSeparator(rest[i])) ++i;
    std::size_t start = i;
    while (i < rest.size() && !isPathSeparator(rest[i])) ++i;
    std::string_view part = rest.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // For example, "a\..\..\b" gives "..\b", while "\..\b" gives "\b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }

  std::string out = volume;
  if (rooted) out += '\\';
  // A relative path whose first element reads like a drive ("c:x") keeps a leading ".\\".
  if (volLen == 0 && !rooted && !parts.empty() && volumeLength(parts.front()) == 2) out = ".\\";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '\\';
    out.append(parts[k]);
  }
  // GCC 12 at -O3 takes this assignment for a memcpy that may overlap `out`: a known false
  // positive of its -Wrestrict on short string assignments (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  // An empty input, or elements that all cancel out such as "a\..", give ".".
  if (out.empty()) out = ".";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  return out;
}

std::string parentPath(std::string_view path) {
  const std::size_t volLen = volumeLength(path);
  std::size_t end = path.size();
  while (end > volLen && !isPathSeparator(path[end - 1])) --end;
  // `end` is just past the last separator (or at the volume).
  std::size_t trimmed = end;
  while (trimmed > volLen + 1 && isPathSeparator(path[trimmed - 1])) --trimmed;
  // The only separator left is the one right after the volume, so the root keeps it: "C:\a" gives
  // "C:\", and "\a" gives "\".
  if (trimmed == volLen + 1 && end > volLen) return std::string(path.substr(0, volLen + 1));
  // With no separator after the volume, "C:a" gives "C:" and a bare "a" gives ".".
  if (end == volLen) return volLen > 0 ? std::string(path.substr(0, volLen)) : ".";
  // A run of separators before the name is trimmed too: "C:\a\\b" gives "C:\a".
  return std::string(path.substr(0, trimmed));
}

std::string baseName(std::string_view path) {
  const std::size_t volLen = volumeLength(path);
  std::size_t end = path.size();
  while (end > volLen && isPathSeparator(path[end - 1])) --end;
  std::size_t start = end;
  while (start > volLen && !isPathSeparator(path[start - 1])) --start;
  return std::string(path.substr(start, end - start));
}

// A greedy match that remembers the last "*" and the name position where it started. On a mismatch
// it lets that star take one more character and retries. "a*c" against "abcbc" first stops the
// star after "b", fails on the trailing "bc", then retries until the star covers "bcb".
bool matchPattern(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace torvanel
