/*
 * Writes the installation's traces in Windows: the uninstall entry's values in the 64-bit machine
 * hive, a size estimate found by walking the installed tree, and shell shortcuts made through COM.
 * Registry writes go through one helper that turns a failing LSTATUS into an Error carrying that
 * code. COM failures go through another that puts the HRESULT in hex into the message and carries
 * it as the code. Each function returns at its first failure and leaves whatever it wrote before
 * in place.
 */
#include "setup/install/registration.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/product.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "setup/install/uninstall_entry.h"

namespace torvanel::setup {
namespace {

// `format` must hold exactly one unsigned conversion for the HRESULT; snprintf cuts a text longer
// than the buffer instead of overflowing it.
Error hresultError(const char* format, HRESULT hr) {
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<unsigned int>(hr));
  return Error(text, static_cast<std::uint32_t>(hr));
}

Status regSetValue(HKEY key, std::string_view name, DWORD type, const BYTE* data, DWORD size) {
  const LSTATUS result = ::RegSetValueExW(key, wptr(name).get(), 0, type, data, size);
  if (result == ERROR_SUCCESS) return {};
  return Error("RegSetValueExW " + std::string(name) + ": " + std::to_string(result), static_cast<std::uint32_t>(result));
}

Status regSetString(HKEY key, std::string_view name, std::string_view text) {
  const std::wstring wide = toWide(text);
  // REG_SZ takes its size in bytes including the terminating null: "ab" gives (2 + 1) * 2 = 6
  // bytes.
  const DWORD bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
  return regSetValue(key, name, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()), bytes);
}

Status regSetDword(HKEY key, std::string_view name, std::uint32_t value) {
  // Bytes are laid out least significant first, as REG_DWORD expects: 0x12345678 becomes 78 56 34
  // 12.
  const BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                        static_cast<BYTE>(value >> 24)};
  return regSetValue(key, name, REG_DWORD, data, sizeof data);
}

}  // namespace

Status writeUninstallRegistry(std::string_view installDir, std::string_view uninstallExe, std::string_view iconPath,
                              std::uint32_t estimatedSizeKB) {
  const std::string keyPath = std::string(product::kUninstallKeyParent) + "\\" + std::string(product::kUninstallKeyName);
  win::UniqueRegKey key;
  // KEY_WOW64_64KEY selects the 64-bit registry view even when this code runs as a 32-bit process.
  const LSTATUS created = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, wptr(keyPath).get(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_WRITE | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
  if (created != ERROR_SUCCESS) {
    return Error("RegCreateKeyExW: " + std::to_string(created), static_cast<std::uint32_t>(created));
  }
  for (const RegistryText& text : uninstallTexts(installDir, uninstallExe, iconPath)) {
    if (Status written = regSetString(key.get(), text.name, text.value); !written) return written;
  }
  // NoModify and NoRepair set to 1 leave removal as the only action offered for the entry.
  if (Status written = regSetDword(key.get(), "NoModify", 1); !written) return written;
  if (Status written = regSetDword(key.get(), "NoRepair", 1); !written) return written;
  return regSetDword(key.get(), "EstimatedSize", estimatedSizeKB);
}

std::uint32_t estimateSizeKB(std::string_view dir) {
  std::int64_t total = 0;
  // Folders wait on an explicit stack and are walked depth-first, so a deep tree cannot exhaust
  // the call stack.
  std::vector<std::string> pending{std::string(dir)};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    WIN32_FIND_DATAW entry{};
    win::UniqueFind find(::FindFirstFileExW(wptr(joinPath(folder, "*")).get(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0));
    // A folder that cannot be listed is skipped and adds nothing to the total.
    if (!find) continue;
    do {
      const std::string name = fromWide(entry.cFileName);
      if (name == "." || name == "..") continue;
      const bool isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // A linked folder may lie anywhere, even above this one: its content is not ours to count.
      if (isDirectory && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
      if (isDirectory) {
        pending.push_back(joinPath(folder, name));
      } else {
        // The two 32-bit halves form the 64-bit size: high 1 and low 5 give 4294967301 bytes.
        total += static_cast<std::int64_t>((static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow);
      }
    } while (::FindNextFileW(find.get(), &entry));
  }
  return sizeInKB(total);
}

// Declaration order gives the release order on every path: the persist interface, the link,
// then the COM scope of this call.
Status createShortcut(std::string_view shortcutPath, std::string_view target, std::string_view workingDir,
                      std::string_view iconPath) {
  win::ComScope com(COINIT_APARTMENTTHREADED);
  // Another mode on this thread still lets us use an in-process object.
  if (FAILED(com.result()) && com.result() != RPC_E_CHANGED_MODE) {
    return hresultError("CoInitializeEx: 0x%08X", com.result());
  }

  win::ComPtr<IShellLinkW> link;
  // !link guards against a success code that left the pointer empty.
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.putVoid());
  if (FAILED(hr) || !link) return hresultError("CoCreateInstance(IShellLinkW): 0x%08X", hr);

  hr = link->SetPath(wptr(target).get());
  if (SUCCEEDED(hr)) hr = link->SetWorkingDirectory(wptr(workingDir).get());
  if (SUCCEEDED(hr)) hr = link->SetDescription(wptr(product::kDisplayName).get());
  if (FAILED(hr)) return hresultError("IShellLink HRESULT 0x%08X", hr);

  hr = link->SetIconLocation(wptr(iconPath).get(), 0);
  if (FAILED(hr)) return hresultError("SetIconLocation: 0x%08X", hr);

  win::ComPtr<IPersistFile> file;
  hr = link->QueryInterface(IID_IPersistFile, file.putVoid());
  if (FAILED(hr) || !file) return hresultError("QueryInterface(IPersistFile): 0x%08X", hr);

  // The folder is created only once the link is fully prepared, so a link that failed earlier
  // leaves no new folder behind.
  if (Status made = win::createDirectories(parentPath(shortcutPath)); !made) return made;

  hr = file->Save(wptr(shortcutPath).get(), TRUE);
  if (FAILED(hr)) return hresultError("IPersistFile.Save: 0x%08X", hr);
  return {};
}

// The program's own folder becomes its working folder.
void launchPath(HWND owner, std::string_view path) {
  ::ShellExecuteW(owner, L"open", wptr(path).get(), nullptr, wptr(parentPath(path)).get(), SW_SHOWNORMAL);
}

}  // namespace torvanel::setup
