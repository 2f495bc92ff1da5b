#include "common/win/dll_search.h"

#include <windows.h>

namespace torvanel::win {

void loadDllsFromSystemFolderOnly() {
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Also out of the older search order, for a load that names its own search flags.
  ::SetDllDirectoryW(L"");
}

}  // namespace torvanel::win
