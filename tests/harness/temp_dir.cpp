/*
 * Gives tests a private temporary folder, plus small file helpers built on the wide-character
 * Windows API, converting UTF-8 paths with wptr and fromWide. TempDir names its folder from the
 * process id and a counter, retrying until CreateDirectoryW makes a new one. Its destructor
 * deletes the whole tree through removeTree. TempDir and writeFile abort the program when they
 * cannot create what they need. readFile, fileExists and removeTree report trouble only through
 * their result, or not at all.
 */
#include "tests/harness/temp_dir.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"

namespace torvanel::testing {

TempDir::TempDir(std::string_view prefix) {
  // Shared by all TempDirs of the process and atomic, so concurrent constructions get different
  // numbers.
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  std::string root = fromWide(base, length);
  for (;;) {
    char name[64];
    // For example, process 4120 making its third folder with the default prefix gives
    // "torvanel-test-4120-2".
    std::snprintf(name, sizeof name, "%lu-%u", ::GetCurrentProcessId(), counter++);
    path_ = joinPath(root, std::string(prefix) + name);
    if (::CreateDirectoryW(wptr(path_).get(), nullptr)) break;
    // Only a name clash moves on to the next number; any other error stops the program.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      std::fprintf(stderr, "cannot create %s\n", path_.c_str());
      std::abort();
    }
  }
}

TempDir::~TempDir() { removeTree(path_); }

std::string TempDir::operator/(std::string_view relative) const { return joinPath(path_, relative); }

void writeFile(const std::string& path, std::string_view content) {
  (void)win::createDirectories(parentPath(path));
  // CREATE_ALWAYS empties an existing file, and share mode 0 keeps other opens out while it
  // writes.
  win::UniqueFile file(::CreateFileW(wptr(path).get(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
  DWORD written = 0;
  ::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
}

std::string readFile(const std::string& path) {
  win::UniqueFile file(::CreateFileW(wptr(path).get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  std::string out;
  if (!file) return out;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  return out;
}

bool fileExists(const std::string& path) { return ::GetFileAttributesW(wptr(path).get()) != INVALID_FILE_ATTRIBUTES; }

void removeTree(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(wptr(path).get());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Folders are emptied depth first; then the folder, or a lone file, has its attributes reset,
  // because a read-only entry is refused by the delete calls.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    WIN32_FIND_DATAW data{};
    win::UniqueFind find(::FindFirstFileW(wptr(joinPath(path, "*")).get(), &data));
    if (find) {
      do {
        const std::string name = fromWide(data.cFileName);
        if (name != "." && name != "..") removeTree(joinPath(path, name));
      } while (::FindNextFileW(find.get(), &data));
    }
    // Closes the search handle before the folder itself is removed, so no open handle into it
    // remains.
    find.reset();
    ::SetFileAttributesW(wptr(path).get(), FILE_ATTRIBUTE_NORMAL);
    ::RemoveDirectoryW(wptr(path).get());
  } else {
    ::SetFileAttributesW(wptr(path).get(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(wptr(path).get());
  }
}

}  // namespace torvanel::testing
