/*
 * Sets the DLL search before anything else, then returns runUninstaller's result.
 */
#include "common/win/dll_search.h"
#include "uninstaller/uninstaller.h"

int wmain() {
  torvanel::win::loadDllsFromSystemFolderOnly();
  return torvanel::uninstaller::runUninstaller();
}
