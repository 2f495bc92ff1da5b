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
#include "common/win/protected_folder.h"
#include "uninstaller/messages.h"
#include "uninstaller/system_steps.h"
#include "uninstaller/uninstall_command.h"

namespace torvanel::uninstaller {
namespace {

int message(std::string_view text, std::string_view caption, UINT flags) {
  return win::showMessageBox(nullptr, text, caption, flags);
}

// The cleanup copy, created and waiting to be let run.
struct CleanupCopy {
  std::string folder;
  SuspendedProcess process;
};

// The copy lives in an admin-only folder of its own, not in the user's temporary folder: a user
// without administrator rights could swap a file there before it runs elevated.
Result<CleanupCopy> prepareCleanupCopy(const std::string& self, const CleanupRequest& request) {
  Result<std::string> folder = win::makeProtectedFolder(kCleanupFolderPrefix);
  if (!folder) return Error::wrap(messages::kCleanupFolder, folder.error());
  const std::string copy = temporaryCopyPath(*folder, request.pid);
  if (Status copied = win::copyFile(self, copy, win::CopyFlavour::Setup); !copied) {
    (void)win::removeTree(*folder);
    return Error::wrap(messages::kCleanupCopy, copied.error());
  }
  // Not from inside the install directory: a working directory there would keep it from going.
  Result<SuspendedProcess> process = startSuspended(copy, cleanupArguments(request), *folder);
  if (!process) {
    (void)win::removeTree(*folder);
    return Error::wrap(messages::kCleanupStart, process.error());
  }
  return CleanupCopy{*folder, std::move(*process)};
}

// The data directory lies in the user's own profile, where any folder on the way down may be a
// link to somewhere else, or turn into one while the elevated copy deletes: only what is really
// below LOCALAPPDATA goes.
void removeDataDirectory(const std::string& dataDir) {
  const std::string clean = cleanPath(dataDir);
  const std::string maker = parentPath(clean);
  (void)win::removeTreeBelow(parentPath(maker), joinPath(baseName(maker), baseName(clean)));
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
  const CleanupRequest request{installDir, dataDir, deleteData && !dataDir.empty(), ::GetCurrentProcessId()};
  // Made before the final box, so that the box says what will really happen; let run only after
  // it, as the copy gives this process about 1.6 s to end and a user who takes longer to close
  // the box would keep this file, and with it the folder, in place.
  Result<CleanupCopy> cleanup = prepareCleanupCopy(*self, request);
  if (!quiet) {
    if (cleanup) {
      message(messages::kDone, messages::kCaption, MB_ICONINFORMATION);
    } else {
      message(messages::foldersNotRemoved(installDir, request.deleteData ? dataDir : "", cleanup.error().message()),
              messages::kCaption, MB_ICONWARNING);
    }
  }
  if (cleanup && !cleanup->process.resume()) (void)win::removeTree(cleanup->folder);
}

void cleanupMode(const std::vector<std::string>& args) {
  const std::optional<CleanupRequest> request = readCleanupRequest(args);
  if (!request) return;
  waitForPid(request->pid, processStillRunning, [](std::chrono::milliseconds pause) { ::Sleep(pause.count()); });
  ::Sleep(500);
  const Result<std::string> self = win::executablePath();
  const Result<std::string> protectedRoot = win::protectedTemporaryRoot();
  // A copy that runs with administrator rights from a cleanup folder below Windows' own Temp
  // folder, named after the uninstaller of its command line, was put there by that elevated
  // uninstaller (or by an administrator by hand, who may remove any folder anyway). The
  // uninstaller checked the install directory before it deleted the uninstall entry, which may
  // have been the only sign of the installation, so the copy takes its word. Any other command
  // line must not be able to wipe an arbitrary folder: the folder is checked again.
  const bool fromUninstaller =
      self && protectedRoot && ::IsUserAnAdmin() && isUninstallersCleanupCopy(*self, *protectedRoot, *request);
  if (fromUninstaller || win::isProductInstallation(request->installDir)) (void)win::removeTree(request->installDir);
  if (request->deleteData && mayRemoveDataDirectory(request->dataDir)) removeDataDirectory(request->dataDir);
  if (!self) return;
  deleteAtReboot(*self);
  // Windows works through its list in order: the folder is empty by the time its turn comes.
  if (fromUninstaller) deleteAtReboot(parentPath(*self));
}

}  // namespace torvanel::uninstaller
