/*
 * Unpacks a downloaded update archive into a staging folder and reports what it holds. Each entry
 * is checked in turn: a safe relative name, an allowed location, admission by PackageMembers, a
 * declared size below the member limit, and a target inside staging. Only then does writeMember
 * stream it through one shared buffer. The first failure ends the whole extraction, and files
 * written before it stay in staging. Finally, update-package.json is read back from staging, its
 * product is checked, and its product and version are returned with the member list.
 */
#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/system_error.h"
#include "common/zip/file_reader_win.h"
#include "common/zip/zip_reader.h"
#include "updater/messages.h"
#include "updater/package_rules.h"
#include "updater/system_steps.h"
#include "updater/update_steps.h"

namespace torvanel::updater {
namespace {

constexpr std::size_t kCopyBufferSize = 256 * 1024;

Error memberTooLarge(std::string_view memberPath) { return Error(std::string(text::kMemberTooLarge) + std::string(memberPath)); }

// Copies the member into the file; a member whose content reaches the member limit is
// refused whatever its header declares, so no file stays behind cut short.
Status copyMember(zip::MemberStream& stream, HANDLE file, const std::string& target, std::string_view memberPath,
                  std::span<std::uint8_t> buffer) {
  std::uint64_t copied = 0;
  for (;;) {
    Result<std::size_t> got = stream.read(buffer);
    if (!got) return got.error();
    if (*got == 0) return {};
    copied += *got;
    // Counted before each write, so the limit applies to the bytes actually inflated and not to
    // the header's declared size.
    if (copied >= kMemberSizeLimit) return memberTooLarge(memberPath);
    if (Status written = win::writeAll(file, target, reinterpret_cast<const char*>(buffer.data()), *got); !written) {
      return written;
    }
  }
}

Status writeMember(const zip::Archive& archive, std::size_t index, const std::string& target,
                   std::string_view memberPath, std::span<std::uint8_t> buffer) {
  Result<zip::MemberStream> stream = archive.openMember(index);
  if (!stream) return stream.error();
  // Created first because a member may sit in subfolders that do not exist yet.
  if (Status made = win::createDirectories(parentPath(target)); !made) return made;
  win::UniqueFile file(::CreateFileW(wptr(target).get(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return win::fileError("create", target, ::GetLastError());
  const Status copied = copyMember(*stream, file.get(), target, memberPath, buffer);
  // Flush and close each record their error code at once, because the next API call overwrites
  // GetLastError. Errors are then reported in order of priority: copy first, then flush, then
  // close.
  const bool flushed = copied.ok() && ::FlushFileBuffers(file.get()) != FALSE;
  const DWORD flushCode = ::GetLastError();
  // release() passes the handle to CloseHandle, so UniqueFile does not close it a second time.
  const bool closed = ::CloseHandle(file.release()) != FALSE;
  const DWORD closeCode = ::GetLastError();
  if (!copied) return copied;
  if (!flushed) return win::fileError("flush", target, flushCode);
  if (!closed) return win::fileError("close", target, closeCode);
  return {};
}

}  // namespace

Result<ExtractedPackage> extractPackage(std::string_view archivePath, std::string_view staging) {
  Result<zip::FileReaderAt> file = zip::FileReaderAt::open(archivePath);
  if (!file) return file.error();
  Result<zip::Archive> archive = zip::Archive::open(*file, file->size());
  if (!archive) return archive.error();

  ExtractedPackage package;
  PackageMembers admitted;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kCopyBufferSize]);
  const std::vector<zip::Entry>& entries = archive->entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const zip::Entry& entry = entries[i];
    Result<std::string> memberPath = safeRel(entry.name);
    if (!memberPath) return memberPath.error();
    // An empty relative path is skipped, as is any directory entry.
    if (memberPath->empty() || entry.isDirectory()) continue;
    if (!allowedUpdatePath(*memberPath)) return Error(std::string(text::kMemberNotAllowed) + *memberPath);
    if (Status admit = admitted.admit(entry.name, *memberPath); !admit) return admit.error();
    // A declared size at the limit is refused before anything of it is written.
    if (entry.uncompressedSize >= kMemberSizeLimit) return memberTooLarge(*memberPath);
    const std::string target = joinPath(staging, *memberPath);
    // The joined path is checked as well as the name, so the final target cannot lie outside
    // staging.
    if (!insideFolder(target, staging)) return Error(std::string(text::kUnsafeTarget));
    if (Status written = writeMember(*archive, i, target, *memberPath, std::span(buffer.get(), kCopyBufferSize));
        !written) {
      return written.error();
    }
    package.members.push_back(*memberPath);
  }

  // Read back from staging, so the file must have been one of the extracted members. Its size is
  // capped at the member limit, and any read failure is reported as missing.
  Result<std::string> infoText = readSmallFile(joinPath(staging, "update-package.json"), kMemberSizeLimit);
  if (!infoText) return Error(std::string(text::kPackageInfoMissing));
  Result<PackageInfo> info = decodePackageInfo(*infoText);
  if (!info) return info.error();
  if (Status product = checkPackageProduct(*info); !product) return product.error();
  package.product = info->product;
  package.version = info->version;
  return package;
}

}  // namespace torvanel::updater
