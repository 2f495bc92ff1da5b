/*
 * Extracts a zip archive, held in memory or read from a file, into a destination folder.
 * extractZipReader walks the entries in archive order and skips those outside the strip prefix. It
 * maps each remaining name to a Windows path through safeJoin and creates folders through a
 * FolderMaker that remembers them for the run. Each file member is streamed through one 256 KiB
 * buffer, allocated once per extraction and reused for every member. The first failure returns at
 * once.
 */
#include "setup/install/zip_extract.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/system_error.h"
#include "common/zip/file_reader_win.h"

namespace torvanel::setup {
namespace {

constexpr std::size_t kCopyBufferSize = 256 * 1024;

// Folders this extraction has made or found: a runtime has thousands of files in a few
// hundred folders, and asking the file system again for each file costs more than the write.
class FolderMaker {
 public:
  Status ensure(const std::string& path) {
    // Only folders whose creation succeeded are remembered, so a failed folder is tried again for
    // the next file that lies in it.
    if (made_.contains(path)) return {};
    if (Status made = win::createDirectories(path); !made) return made;
    made_.insert(path);
    return {};
  }

 private:
  std::unordered_set<std::string> made_;
};

Status copyMember(zip::MemberStream& stream, HANDLE file, const std::string& target, std::span<std::uint8_t> buffer) {
  for (;;) {
    Result<std::size_t> got = stream.read(buffer);
    if (!got) return got.error();
    // A read of zero bytes marks the end of the member.
    if (*got == 0) return {};
    if (Status written = win::writeAll(file, target, reinterpret_cast<const char*>(buffer.data()), *got); !written) {
      return written;
    }
  }
}

// Creates or empties the target. CREATE_ALWAYS refuses a file marked hidden or system with
// ordinary attributes; such a file is emptied in place instead.
Result<win::UniqueFile> createTarget(const std::string& target) {
  const WideText wide(target);
  win::UniqueFile file(
      ::CreateFileW(wide.get(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) return file;
  const DWORD code = ::GetLastError();
  // CREATE_ALWAYS gave access denied: the existing file is opened and truncated at its start
  // position instead, keeping its attributes.
  if (code == ERROR_ACCESS_DENIED) {
    win::UniqueFile existing(
        ::CreateFileW(wide.get(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (existing && ::SetEndOfFile(existing.get())) return existing;
  }
  // On any other failure, or when the retry also fails, the code reported is that of the first
  // CreateFileW.
  return win::fileError("create", target, code);
}

Status writeMember(const zip::Archive& archive, std::size_t index, const std::string& target,
                   std::span<std::uint8_t> buffer) {
  Result<zip::MemberStream> stream = archive.openMember(index);
  if (!stream) return stream.error();
  Result<win::UniqueFile> file = createTarget(target);
  if (!file) return file.error();
  const Status copied = copyMember(*stream, file->get(), target, buffer);
  // The handle is released from the wrapper and closed here so that a failing close is seen, and
  // its code is read at once, before anything else can overwrite the last error.
  const bool closed = ::CloseHandle(file->release()) != FALSE;
  const DWORD closeCode = ::GetLastError();
  // A copy error takes precedence over a close error.
  if (!copied) return copied;
  if (!closed) return win::fileError("close", target, closeCode);
  return {};
}

}  // namespace

Status extractZipReader(const zip::Archive& archive, std::string_view dest, std::string_view stripPrefix) {
  if (Status made = win::createDirectories(dest); !made) return made;
  FolderMaker folders;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kCopyBufferSize]);
  const std::vector<zip::Entry>& entries = archive.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const zip::Entry& entry = entries[i];
    const std::string normalized = normalizeZipName(entry.name);
    std::string_view name = normalized;
    if (!stripPrefix.empty()) {
      if (!name.starts_with(stripPrefix)) continue;
      name.remove_prefix(stripPrefix.size());
    }
    // One leading '/' is dropped after the prefix is cut, so "root//x" with prefix "root/" and
    // "/x" without one both become "x".
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    // The prefix's own folder entry ("root/" with prefix "root/") ends up empty and is skipped.
    if (name.empty()) continue;

    std::string windowsName(name);
    // Separators become backslashes before safeJoin checks the name.
    std::replace(windowsName.begin(), windowsName.end(), '/', '\\');
    Result<std::string> target = safeJoin(dest, windowsName);
    if (!target) return target.error();

    if (entry.isDirectory()) {
      if (Status made = folders.ensure(*target); !made) return made;
      continue;
    }
    // A file's parent folder is ensured even when the archive has no entry for that folder.
    if (Status made = folders.ensure(parentPath(*target)); !made) return made;
    if (Status written = writeMember(archive, i, *target, std::span(buffer.get(), kCopyBufferSize)); !written) {
      return written;
    }
  }
  return {};
}

Status extractZipBytesSafe(std::span<const std::uint8_t> data, std::string_view dest) {
  zip::ByteReaderAt reader(data);
  Result<zip::Archive> archive = zip::Archive::open(reader, reader.size());
  if (!archive) return archive.error();
  return extractZipReader(*archive, dest, "");
}

Status extractZipFile(std::string_view archivePath, std::string_view dest, bool stripRoot) {
  Result<zip::FileReaderAt> file = zip::FileReaderAt::open(archivePath);
  if (!file) return file.error();
  Result<zip::Archive> archive = zip::Archive::open(*file, file->size());
  if (!archive) return archive.error();
  // commonRoot gives the top folder plus "/", the form the strip prefix needs; empty strips
  // nothing.
  const std::string prefix = stripRoot ? commonRoot(archive->entries()) : std::string();
  return extractZipReader(*archive, dest, prefix);
}

}  // namespace torvanel::setup
