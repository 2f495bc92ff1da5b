#pragma once

namespace torvanel::win {

// Lets this process load DLLs by name from the system folder only, never from the program's own
// folder or the current folder. Called first in every main: setup runs elevated from Downloads,
// the updater's worker and the uninstaller's cleanup copy from temporary folders, and a DLL
// planted beside them under the name of one they load (WinHTTP, the common controls, crypt32,
// libgcrypt's NETAPI32) would otherwise run with their rights. The programs import only Windows'
// known DLLs directly (cmake/DelayImports.cmake) and load the others on demand, after this.
void loadDllsFromSystemFolderOnly();

}  // namespace torvanel::win
