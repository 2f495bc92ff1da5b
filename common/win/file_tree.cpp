#include "common/win/file_tree.h"

#include <windows.h>

#include <optional>
#include <string>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/handles.h"
#include "common/win/system_error.h"

namespace torvanel::win {
namespace {

void keepFirst(std::optional<Error>& first, Error error) {
  if (!first) first = std::move(error);
}

bool isMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

void removeEntry(const std::string& path, DWORD attributes, std::optional<Error>& first);

void removeChildren(const std::string& dir, std::optional<Error>& first) {
  WIN32_FIND_DATAW data{};
  UniqueFind find(::FindFirstFileW(wptr(joinPath(dir, "*")).get(), &data));
  if (!find) {
    if (const DWORD code = ::GetLastError(); !isMissing(code)) keepFirst(first, fileError("list", dir, code));
    return;
  }
  do {
    const std::string name = fromWide(data.cFileName);
    if (name == "." || name == "..") continue;
    removeEntry(joinPath(dir, name), data.dwFileAttributes, first);
  } while (::FindNextFileW(find.get(), &data));
  if (const DWORD code = ::GetLastError(); code != ERROR_NO_MORE_FILES) keepFirst(first, fileError("list", dir, code));
}

void removeEntry(const std::string& path, DWORD attributes, std::optional<Error>& first) {
  const WideText wide = wptr(path);
  if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(wide.get(), attributes & ~FILE_ATTRIBUTE_READONLY);
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A junction or directory link is removed as the link; what it points to stays untouched.
  if (directory && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) removeChildren(path, first);
  const BOOL removed = directory ? ::RemoveDirectoryW(wide.get()) : ::DeleteFileW(wide.get());
  if (!removed) {
    if (const DWORD code = ::GetLastError(); !isMissing(code)) keepFirst(first, fileError("remove", path, code));
  }
}

}  // namespace

Status removeTree(std::string_view path) {
  const std::string clean = cleanPath(path);
  const DWORD attributes = ::GetFileAttributesW(wptr(clean).get());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (isMissing(code)) return {};
    return fileError("remove", clean, code);
  }
  std::optional<Error> first;
  removeEntry(clean, attributes, first);
  if (first) return *first;
  return {};
}

}  // namespace torvanel::win
