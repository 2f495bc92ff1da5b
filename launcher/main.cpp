/*
 * Entry point: sets DLL loading first, then returns runLauncher's result.
 */
#include "common/win/dll_search.h"
#include "launcher/launcher.h"

int wmain() {
  torvanel::win::loadDllsFromSystemFolderOnly();
  return torvanel::launcher::runLauncher();
}
