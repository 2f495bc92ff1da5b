#include "common/win/dll_search.h"

#include <windows.h>

#include <delayimp.h>

namespace torvanel::win {
namespace {

// The delay-load helper asks here before it loads a DLL on demand. Loaded with an explicit search
// of the system folder, the DLL's own dependencies are looked up there too (winhttp.dll needs
// crypt32.dll, for instance), not beside the program.
FARPROC WINAPI loadFromSystemFolder(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr) return nullptr;
  return reinterpret_cast<FARPROC>(::LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

}  // namespace

void loadDllsFromSystemFolderOnly() {
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Also out of the older search order, for a load that names its own search flags.
  ::SetDllDirectoryW(L"");
}

}  // namespace torvanel::win

// In the same file as loadDllsFromSystemFolderOnly, which every program's main calls: linked in
// with it, this takes the place of the C runtime's empty hook.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = torvanel::win::loadFromSystemFolder;
}
