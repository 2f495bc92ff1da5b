#include "common/win/file_tree.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/handles.h"
#include "common/win/system_error.h"

// Not in the headers of the toolchain; exported by ntdll since the first NT.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                               PIO_STATUS_BLOCK ioStatus, PVOID buffer, ULONG length,
                                               ULONG informationClass, BOOLEAN singleEntry, PUNICODE_STRING fileName,
                                               BOOLEAN restartScan);

namespace torvanel::win {
namespace {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Every open names the entry itself: a link, junction or mount point is opened, not resolved.
constexpr ULONG kOpenOptions = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT;
constexpr ULONG kFileIdBothDirectoryInformation = 37;
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool isMissing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_NO_MORE_FILES;
}
bool isLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool isFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
DWORD codeOf(NTSTATUS status) { return ::RtlNtStatusToDosError(status); }

// ERROR_REPARSE_POINT_ENCOUNTERED, which the toolchain's headers lack.
constexpr DWORD kReparsePointEncountered = 4395;

Error linkNotFollowed(std::string_view operation, const std::string& path) {
  return Error(std::string(operation) + " " + path + ": Verknüpfung wird nicht verfolgt", kReparsePointEncountered);
}

// One entry as its folder lists it.
struct Listed {
  std::wstring name;
  DWORD attributes = 0;
  // 0 where the file system has no ids (and no links either); -1 where the id needs more than
  // 64 bits (ReFS), so that only the handle can say what the entry is.
  std::int64_t id = 0;
};

Listed listedFrom(const FILE_ID_BOTH_DIR_INFO& info) {
  return {std::wstring(info.FileName, info.FileNameLength / sizeof(wchar_t)), info.FileAttributes,
          info.FileId.QuadPart};
}

bool isDotEntry(const std::wstring& name) { return name == L"." || name == L".."; }

NTSTATUS openRelative(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG options, UniqueHandle& out) {
  const auto bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  UNICODE_STRING text{bytes, bytes, const_cast<wchar_t*>(name.data())};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status = ::NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, kShareAll,
                                         FILE_OPEN, options | kOpenOptions, nullptr, 0);
  if (status >= 0) out.reset(handle);
  return status;
}

// The entry `name` of the folder, as the folder lists it; the handle must be fresh for listing,
// as the first query of a handle fixes its name pattern.
std::optional<Listed> findEntry(HANDLE folder, const std::wstring& name, DWORD& code) {
  std::vector<std::uint64_t> buffer((sizeof(FILE_ID_BOTH_DIR_INFO) + 1024 * sizeof(wchar_t)) / 8);
  const auto bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  UNICODE_STRING pattern{bytes, bytes, const_cast<wchar_t*>(name.data())};
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &io, buffer.data(),
                           static_cast<ULONG>(buffer.size() * 8), kFileIdBothDirectoryInformation, TRUE, &pattern, TRUE);
  if (status < 0) {
    code = codeOf(status);
    return std::nullopt;
  }
  return listedFrom(*reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data()));
}

// Every entry of the folder but "." and "..", read completely before anything is removed.
DWORD listFolder(HANDLE folder, std::vector<Listed>& entries) {
  std::vector<std::uint64_t> buffer(64 * 1024 / 8);
  FILE_INFO_BY_HANDLE_CLASS query = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!::GetFileInformationByHandleEx(folder, query, buffer.data(), static_cast<DWORD>(buffer.size() * 8))) {
      const DWORD code = ::GetLastError();
      return code == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : code;
    }
    query = FileIdBothDirectoryInfo;
    const auto* bytes = reinterpret_cast<const char*>(buffer.data());
    for (;;) {
      const auto& info = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
      Listed entry = listedFrom(info);
      if (!isDotEntry(entry.name)) entries.push_back(std::move(entry));
      if (info.NextEntryOffset == 0) break;
      bytes += info.NextEntryOffset;
    }
  }
}

// What an opened handle turned out to be. `Changed`: not the object that the folder listed. Either
// the entry was swapped between listing and opening, or the system resolved a link although it
// was asked not to (Wine does): the handle may then be the link's target, outside the tree.
enum class Kind { File, Folder, Link, Changed };

// What classify() needs of an opened entry.
struct Opened {
  DWORD attributes = 0;
  std::int64_t id = 0;
};

// Asked of the file alone: GetFileInformationByHandle also asks the volume for its serial
// number, which under Wine costs more than all the rest of removing a file.
DWORD identify(HANDLE handle, Opened& opened) {
  IO_STATUS_BLOCK io{};
  FILE_BASIC_INFORMATION basic{};
  if (const NTSTATUS status = ::NtQueryInformationFile(handle, &io, &basic, sizeof basic, FileBasicInformation);
      status < 0) {
    return codeOf(status);
  }
  FILE_INTERNAL_INFORMATION internal{};
  if (const NTSTATUS status =
          ::NtQueryInformationFile(handle, &io, &internal, sizeof internal, FileInternalInformation);
      status < 0) {
    return codeOf(status);
  }
  opened.attributes = basic.FileAttributes;
  opened.id = internal.IndexNumber.QuadPart;
  return ERROR_SUCCESS;
}

Kind classify(const Opened& opened, const Listed& listed) {
  if (isLink(opened.attributes)) return Kind::Link;
  const bool comparableId = listed.id != 0 && listed.id != -1;
  if (isLink(listed.attributes) || (comparableId && opened.id != listed.id)) return Kind::Changed;
  return isFolder(opened.attributes) ? Kind::Folder : Kind::File;
}

class TreeRemover {
 public:
  // Removes one listed entry of `folder` (opened relative to it) with everything below it.
  void removeEntry(HANDLE folder, const Listed& entry, const std::string& path) {
    UniqueHandle handle;
    if (const NTSTATUS status =
            openRelative(folder, entry.name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, handle);
        status < 0) {
      fail("remove", path, codeOf(status));
      return;
    }
    Opened info;
    if (const DWORD code = identify(handle.get(), info); code != ERROR_SUCCESS) {
      fail("remove", path, code);
      return;
    }
    switch (classify(info, entry)) {
      case Kind::Changed:
        if (!first_) first_ = linkNotFollowed("remove", path);
        return;
      case Kind::Folder:
        removeChildren(handle.get(), path);
        break;
      case Kind::File:
      case Kind::Link:
        break;
    }
    deleteOnClose(handle.get(), info.attributes, path);
  }

  Status result() const {
    if (first_) return *first_;
    return {};
  }

 private:
  void removeChildren(HANDLE folder, const std::string& path) {
    // A second handle to the same folder, for listing: opened through the first, not by name.
    UniqueHandle listing;
    if (const NTSTATUS status = openRelative(folder, L"", FILE_LIST_DIRECTORY, FILE_DIRECTORY_FILE, listing);
        status < 0) {
      fail("list", path, codeOf(status));
      return;
    }
    std::vector<Listed> entries;
    if (const DWORD code = listFolder(listing.get(), entries); code != ERROR_SUCCESS) fail("list", path, code);
    for (const Listed& entry : entries) removeEntry(listing.get(), entry, joinPath(path, fromWide(entry.name.data(), entry.name.size())));
  }

  void deleteOnClose(HANDLE handle, DWORD attributes, const std::string& path) {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      FILE_BASIC_INFO basic{};  // times of 0 stay as they are
      const DWORD kept = attributes & kSettableAttributes & ~FILE_ATTRIBUTE_READONLY;
      basic.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
      ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
      fail("remove", path, ::GetLastError());
    }
  }

  void fail(std::string_view operation, const std::string& path, DWORD code) {
    if (!first_ && !isMissing(code)) first_ = fileError(operation, path, code);
  }

  std::optional<Error> first_;
};

std::vector<std::string> pathElements(std::string_view relative) {
  std::vector<std::string> elements;
  std::string element;
  for (const char c : relative) {
    if (isPathSeparator(c)) {
      if (!element.empty()) elements.push_back(std::move(element));
      element.clear();
    } else {
      element += c;
    }
  }
  if (!element.empty()) elements.push_back(std::move(element));
  return elements;
}

}  // namespace

Status removeTree(std::string_view path) {
  const std::string clean = cleanPath(path);
  const std::string name = baseName(clean);
  std::string parent = parentPath(clean);
  // A drive or share root is no tree that anybody gave us to remove.
  if (name.empty() || parent == clean) return fileError("remove", clean, ERROR_ACCESS_DENIED);
  // GCC 12 at -O3 takes this one-character assignment for a memcpy that may overlap: a known
  // false positive of its -Wrestrict on short string assignments (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (parent.empty()) parent = ".";
#pragma GCC diagnostic pop
  return removeTreeBelow(parent, name);
}

Status removeTreeBelow(std::string_view base, std::string_view relative) {
  const std::vector<std::string> elements = pathElements(relative);
  std::string path = cleanPath(base);
  for (const std::string& element : elements) {
    if (element == "." || element == "..") return fileError("remove", joinPath(path, relative), ERROR_BAD_PATHNAME);
  }
  if (elements.empty()) return fileError("remove", path, ERROR_BAD_PATHNAME);

  UniqueHandle folder;
  {
    // The base is taken as it is, links and all: only what lies below it is in question.
    const HANDLE opened = ::CreateFileW(wptr(path).get(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                        kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      if (isMissing(code)) return {};
      return fileError("open", path, code);
    }
    folder.reset(opened);
  }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const std::string parent = path;
    path = joinPath(path, elements[i]);
    DWORD code = ERROR_SUCCESS;
    const std::optional<Listed> entry = findEntry(folder.get(), toWide(elements[i]), code);
    if (!entry) {
      if (isMissing(code)) return {};
      return fileError("list", parent, code);
    }
    if (i + 1 == elements.size()) {
      TreeRemover remover;
      remover.removeEntry(folder.get(), *entry, path);
      return remover.result();
    }
    UniqueHandle next;
    if (const NTSTATUS status = openRelative(folder.get(), entry->name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES |
                                                                          FILE_TRAVERSE,
                                             FILE_DIRECTORY_FILE, next);
        status < 0) {
      if (isMissing(codeOf(status))) return {};
      return fileError("open", path, codeOf(status));
    }
    Opened info;
    if (const DWORD code = identify(next.get(), info); code != ERROR_SUCCESS) return fileError("open", path, code);
    // Whatever lies beyond a link in the middle is somebody else's: nothing of it is touched.
    if (classify(info, *entry) != Kind::Folder) return linkNotFollowed("open", path);
    folder = std::move(next);
  }
  return {};
}

}  // namespace torvanel::win
