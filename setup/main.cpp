/*
 * Entry point: limits DLL loading to the system folder, then runs setup.
 */
#include "common/win/dll_search.h"
#include "setup/setup_main.h"

int wmain() {
  torvanel::win::loadDllsFromSystemFolderOnly();
  return torvanel::setup::runSetup();
}
