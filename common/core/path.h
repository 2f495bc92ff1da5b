#pragma once

#include <string>
#include <string_view>

namespace torvanel {

// Lexical Windows path handling on UTF-8 text; nothing here touches the file system.

bool isPathSeparator(char c);

// Joins with one backslash between the parts; an empty part is skipped.
std::string joinPath(std::string_view base, std::string_view name);
template <typename... Rest>
std::string joinPath(std::string_view base, std::string_view name, Rest... rest) {
  return joinPath(joinPath(base, name), rest...);
}

// Cleans a path lexically: "/" becomes "\", repeated separators collapse, "." elements go,
// ".." removes the element before it but never climbs above the root or a volume.
std::string cleanPath(std::string_view path);

// The directory part of a path ("C:\a\b.exe" -> "C:\a"); the root keeps its separator.
std::string parentPath(std::string_view path);
// The last element, after trailing separators are dropped ("C:\a\b\" -> "b").
std::string baseName(std::string_view path);

// Matches a file name against a pattern in which "*" stands for any run of characters and
// "?" for one character. Case-sensitive, byte by byte.
bool matchPattern(std::string_view pattern, std::string_view name);

}  // namespace torvanel
