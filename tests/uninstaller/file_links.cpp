#include "tests/uninstaller/file_links.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "common/core/command_line.h"
#include "common/core/text.h"
#include "common/win/handles.h"

namespace torvanel::testing {
namespace {

using UnixFileName = char*(CDECL*)(LPCWSTR);

UnixFileName unixFileNameFunction() {
  // Through the generic function type, as GetProcAddress results are meant to be cast.
  return reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

std::optional<std::string> unixPath(const std::string& path) {
  const UnixFileName convert = unixFileNameFunction();
  if (!convert) return std::nullopt;
  char* name = convert(toWide(path).c_str());
  if (!name) return std::nullopt;
  std::string result(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return result;
}

// Wine starts a Unix program given by its path on drive Z:, which is the Unix root. The process
// handle it hands back cannot be waited for, so callers wait for the program's effect.
bool runUnix(const std::vector<std::string>& argv) {
  std::wstring program = L"Z:" + toWide(argv[0]);
  for (wchar_t& c : program) {
    if (c == L'/') c = L'\\';
  }
  std::wstring commandLine = toWide(buildCommandLine(argv));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
    return false;
  }
  win::UniqueHandle process(info.hProcess);
  win::UniqueHandle thread(info.hThread);
  return true;
}

DWORD attributesOf(const std::string& path) { return ::GetFileAttributesW(toWide(path).c_str()); }

// A generous bound for a Unix program that two busy cores start late.
template <typename Condition>
bool waitUntil(Condition condition) {
  for (int i = 0; i < 300; ++i) {
    if (condition()) return true;
    ::Sleep(50);
  }
  return condition();
}

}  // namespace

bool runningUnderWine() { return unixFileNameFunction() != nullptr; }

bool makeLink(const std::string& link, const std::string& target, bool directory) {
  if (runningUnderWine()) {
    const std::optional<std::string> unixLink = unixPath(link);
    const std::optional<std::string> unixTarget = unixPath(target);
    if (!unixLink || !unixTarget || !runUnix({"/bin/ln", "-s", *unixTarget, *unixLink})) return false;
  } else if (!::CreateSymbolicLinkW(toWide(link).c_str(), toWide(target).c_str(),
                                    (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return false;
  }
  return waitUntil([&] {
    const DWORD attributes = attributesOf(link);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  });
}

void removeLink(const std::string& link) {
  if (runningUnderWine()) {
    const std::optional<std::string> unixLink = unixPath(link);
    if (unixLink && runUnix({"/bin/rm", "-f", *unixLink})) {
      // A link to a missing target shows as missing too, so the wait is for the listing.
      waitUntil([&] {
        WIN32_FIND_DATAW data{};
        win::UniqueFind find(::FindFirstFileW(toWide(link).c_str(), &data));
        return !find;
      });
    }
    return;
  }
  const DWORD attributes = ::GetFileAttributesW(toWide(link).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    ::RemoveDirectoryW(toWide(link).c_str());
  } else {
    ::DeleteFileW(toWide(link).c_str());
  }
}

}  // namespace torvanel::testing
