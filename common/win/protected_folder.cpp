/*
 * Creates folders whose access comes from an SDDL string rather than from inheritance.
 * securityDescriptorFromSddl turns the string into a LocalFree-owned descriptor.
 * createFolderWithSecurity and makeProtectedFolder pass that descriptor to CreateDirectoryW, so
 * each folder has its protection from the moment it exists. makeProtectedFolder tries random names
 * under the Windows directory's Temp folder until one is new.
 */
#include "common/win/protected_folder.h"

#include <windows.h>

#include <sddl.h>

#include <random>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/system_error.h"

namespace torvanel::win {

Result<UniqueLocal> securityDescriptorFromSddl(std::string_view sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(wptr(sddl).get(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return lastError();
  }
  return UniqueLocal(descriptor);
}

Status createFolderWithSecurity(std::string_view path, std::string_view sddl) {
  Result<UniqueLocal> descriptor = securityDescriptorFromSddl(sddl);
  if (!descriptor) return descriptor.error();
  // The descriptor only has to live until CreateDirectoryW returns; `descriptor` frees it at scope
  // end.
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor->get(), FALSE};
  if (!::CreateDirectoryW(wptr(path).get(), &attributes)) return fileError("mkdir", path, ::GetLastError());
  return {};
}

Result<std::string> protectedTemporaryRoot() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemWindowsDirectoryW(buffer, MAX_PATH + 1);
  // 0 is failure; a length above MAX_PATH is the size the path would need, so the buffer held no
  // complete path.
  if (length == 0 || length > MAX_PATH) return lastError();
  return joinPath(fromWide(buffer, length), "Temp");
}

Result<std::string> makeProtectedFolder(std::string_view prefix) {
  Result<std::string> root = protectedTemporaryRoot();
  if (!root) return root.error();
  Result<UniqueLocal> descriptor = securityDescriptorFromSddl(kAdminOnlySddl);
  if (!descriptor) return descriptor.error();
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor->get(), FALSE};
  std::random_device seed;
  std::mt19937 random(seed());
  // Only ERROR_ALREADY_EXISTS leads to another name, e.g. prefix "x" then "x3499211612"; any other
  // error ends the search at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = joinPath(*root, std::string(prefix) + std::to_string(random()));
    if (::CreateDirectoryW(wptr(path).get(), &attributes)) return path;
    if (const DWORD code = ::GetLastError(); code != ERROR_ALREADY_EXISTS) return fileError("mkdir", path, code);
  }
  // After 100 collisions the error names the prefix with "*" in place of a number.
  return fileError("mkdir", joinPath(*root, std::string(prefix) + "*"), ERROR_ALREADY_EXISTS);
}

}  // namespace torvanel::win
