#include "uninstaller/uninstaller.h"

#include <windows.h>
#include <shlobj.h>

#include <optional>

#include "common/core/path.h"
#include "common/install/installation.h"
#include "common/win/elevate.h"
#include "common/win/file_tree.h"
#include "common/win/files.h"
#include "common/win/message_box.h"
#include "common/win/temp_folder.h"
#include "uninstaller/messages.h"
#include "uninstaller/system_steps.h"
#include "uninstaller/uninstall_command.h"

namespace torvanel::uninstaller {
namespace {

int message(std::string_view text, std::string_view caption, UINT flags) {
  return win::showMessageBox(nullptr, text, caption, flags);
}

}  // namespace

int runUninstaller() {
  const std::vector<std::string> args = win::processArguments();
  if (isCleanupMode(args)) {
    cleanupMode(args);
    return 0;
  }
  if (!::IsUserAnAdmin()) {
    // The elevated instance starts over and decides everything itself.
    if (Status elevated = win::elevateSelf(); !elevated) {
      message(messages::elevationFailed(elevated.error().message()), messages::kCaption, MB_ICONINFORMATION);
    }
    return 0;
  }
  uninstall(args);
  return 0;
}

void uninstall(const std::vector<std::string>& args) {
  const bool quiet = isQuiet(args);
  const Result<std::string> self = win::executablePath();
  if (!self) return;
  const std::string installDir = parentPath(*self);
  // Everything in the folder goes, so the folder must be an installation before anything changes.
  if (!win::isProductInstallation(installDir)) {
    if (!quiet) message(messages::notAnInstallation(installDir), messages::kCaption, MB_ICONERROR);
    return;
  }

  bool deleteData = false;
  if (!quiet) {
    if (message(messages::kConfirm, messages::kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    const int answer = message(messages::kDeleteData, messages::kDataCaption, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return;
    deleteData = answer == IDYES;
  }

  stopServer();
  deleteUninstallRegistry();
  removeShortcuts();

  const std::string dataDir = dataDirectory(win::environmentVariable("LOCALAPPDATA").value_or(""));
  const std::optional<std::string> tempDir = win::temporaryDirectory();
  if (!tempDir) return;
  const std::uint32_t pid = ::GetCurrentProcessId();
  const std::string copy = temporaryCopyPath(*tempDir, pid);
  if (!win::copyFile(*self, copy, win::CopyFlavour::Setup)) return;

  // The copy gives this process about 1.6 s to end; the box comes first so that a user who
  // takes longer to close it does not keep this file, and the folder, in place.
  if (!quiet) message(messages::kDone, messages::kCaption, MB_ICONINFORMATION);
  const CleanupRequest request{installDir, dataDir, deleteData && !dataDir.empty(), pid};
  // Not from inside the install directory: a working directory there would keep it from going.
  (void)startDetached(copy, cleanupArguments(request), *tempDir);
}

void cleanupMode(const std::vector<std::string>& args) {
  const std::optional<CleanupRequest> request = readCleanupRequest(args);
  if (!request) return;
  waitForPid(request->pid, processStillRunning, [](std::chrono::milliseconds pause) { ::Sleep(pause.count()); });
  ::Sleep(500);
  // A hand-made cleanup command line must not be able to wipe an arbitrary folder.
  if (win::isProductInstallation(request->installDir)) (void)win::removeTree(request->installDir);
  if (request->deleteData && mayRemoveDataDirectory(request->dataDir)) (void)win::removeTree(request->dataDir);
  if (const Result<std::string> self = win::executablePath(); self) deleteAtReboot(*self);
}

}  // namespace torvanel::uninstaller
