#include "common/win/files.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/handles.h"
#include "common/win/system_error.h"

namespace torvanel::win {
namespace {

constexpr DWORD kCopyBufferSize = 256 * 1024;

}  // namespace

Status writeAll(HANDLE file, std::string_view path, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, MAXDWORD));
    DWORD written = 0;
    if (!::WriteFile(file, data + done, chunk, &written, nullptr)) return fileError("write", path, ::GetLastError());
    // A write that succeeds without taking anything would repeat for ever, and it leaves no
    // system error behind to name.
    if (written == 0) {
      return Error::wrap("write " + std::string(path), Error("Schreiben brach nach " + std::to_string(done) + " von " +
                                                              std::to_string(size) + " Bytes ab"));
    }
    done += written;
  }
  return {};
}

Result<FileInfo> fileStatus(std::string_view path) {
  // Opening the path follows links and sees what a program that opens it would see.
  UniqueFile file(::CreateFileW(wptr(path).get(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return fileError("stat", path, ::GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return fileError("stat", path, ::GetLastError());
  FileInfo out;
  out.isDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.isRegularFile = !out.isDirectory && ::GetFileType(file.get()) == FILE_TYPE_DISK &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return out;
}

namespace {

bool isDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(wptr(path).get());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// Existing folders are looked at before anything is created: on read-only media (or a folder
// without the right to create) CreateDirectoryW fails with an access error even for a folder
// that is already there.
Status createDirectories(std::string_view path) {
  const std::string clean = cleanPath(path);
  if (isDirectory(clean)) return {};
  const std::string parent = parentPath(clean);
  if (parent != clean && !parent.empty() && parent != ".") {
    if (Status made = createDirectories(parent); !made) return made;
  }
  if (::CreateDirectoryW(wptr(clean).get(), nullptr)) return {};
  const DWORD code = ::GetLastError();
  // Another process may have made it in the meantime.
  if (code == ERROR_ALREADY_EXISTS && isDirectory(clean)) return {};
  return fileError("mkdir", clean, code);
}

Result<std::vector<std::string>> listDirectory(std::string_view dir, std::string_view pattern) {
  WIN32_FIND_DATAW data{};
  UniqueFind find(::FindFirstFileW(wptr(joinPath(dir, "*")).get(), &data));
  std::vector<std::string> names;
  if (!find) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return names;
    return fileError("open", dir, code);
  }
  do {
    std::string name = fromWide(data.cFileName);
    if (name == "." || name == "..") continue;
    if (matchPattern(pattern, name)) names.push_back(std::move(name));
  } while (::FindNextFileW(find.get(), &data));
  // Anything but the normal end is a listing cut short, not a complete one.
  if (const DWORD code = ::GetLastError(); code != ERROR_NO_MORE_FILES) return fileError("list", dir, code);
  std::sort(names.begin(), names.end());
  return names;
}

Status removeFile(std::string_view path) {
  if (::DeleteFileW(wptr(path).get())) return {};
  return fileError("remove", path, ::GetLastError());
}

Result<std::string> executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return lastError();
    if (length < buffer.size()) return fromWide(buffer.data(), length);
    if (buffer.size() >= 32768) return systemError(ERROR_INSUFFICIENT_BUFFER);
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> environmentVariable(std::string_view name) {
  const WideText wideName = wptr(name);
  ::SetLastError(ERROR_SUCCESS);
  const DWORD needed = ::GetEnvironmentVariableW(wideName.get(), nullptr, 0);
  if (needed == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wideName.get(), value.data(), needed);
  if (length == 0 || length >= needed) return std::string();
  return fromWide(value.data(), length);
}

Status copyFile(std::string_view source, std::string_view target, CopyFlavour flavour) {
  bool targetOpened = false;
  return copyFile(source, target, flavour, targetOpened);
}

Status copyFile(std::string_view source, std::string_view target, CopyFlavour flavour, bool& targetOpened) {
  targetOpened = false;
  UniqueFile in(::CreateFileW(wptr(source).get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) return fileError("open", source, ::GetLastError());

  if (Status made = createDirectories(parentPath(target)); !made) return made;

  // CREATE_ALWAYS refuses an existing hidden or system file unless the same attributes are
  // asked for, so the target is opened as it is and cut to length 0: its content is replaced
  // in place and its attributes stay. A new target is an ordinary writable file.
  const DWORD access = flavour == CopyFlavour::Updater ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
  UniqueFile out(::CreateFileW(wptr(target).get(), access, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return fileError("open", target, ::GetLastError());
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  targetOpened = true;
  // A file that was just made is empty already; cutting it would cost a call for nothing.
  if (existed && !::SetEndOfFile(out.get())) return fileError("truncate", target, ::GetLastError());

  std::optional<Error> failure;
  auto buffer = std::make_unique<char[]>(kCopyBufferSize);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in.get(), buffer.get(), kCopyBufferSize, &got, nullptr)) {
      failure = fileError("read", source, ::GetLastError());
      break;
    }
    if (got == 0) break;
    if (Status written = writeAll(out.get(), target, buffer.get(), got); !written) {
      failure = written.error();
      break;
    }
  }
  if (!failure && flavour == CopyFlavour::Updater && !::FlushFileBuffers(out.get())) {
    failure = fileError("sync", target, ::GetLastError());
  }
  const bool closed = ::CloseHandle(out.release()) != 0;
  const DWORD closeCode = ::GetLastError();
  if (failure) return *failure;
  if (!closed) return fileError("close", target, closeCode);
  return {};
}

void cleanLegacyDocs(std::string_view dir) {
  for (std::string_view name : {"README.md", "THIRD_PARTY.md", "CHANGELOG.md"}) {
    (void)removeFile(joinPath(dir, name));
  }
  Result<std::vector<std::string>> listed = listDirectory(dir, "CHANGELOG-*.md");
  if (!listed) return;
  for (const std::string& name : *listed) {
    const std::string path = joinPath(dir, name);
    // Only entries that lie directly in `dir`, spelled exactly as given.
    if (parentPath(path) != dir) continue;
    (void)removeFile(path);
  }
}

}  // namespace torvanel::win
