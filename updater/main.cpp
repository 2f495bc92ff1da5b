/*
 * Entry point: DLL loading is restricted to the system folder before any other step, then control
 * passes to the updater.
 */
#include "common/win/dll_search.h"
#include "updater/update_steps.h"

int wmain() {
  torvanel::win::loadDllsFromSystemFolderOnly();
  return torvanel::updater::runUpdater();
}
