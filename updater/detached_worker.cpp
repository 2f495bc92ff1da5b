#include <windows.h>
#include <shlobj.h>

#include <string>

#include "common/core/path.h"
#include "common/win/file_tree.h"
#include "common/win/files.h"
#include "common/win/protected_folder.h"
#include "updater/messages.h"
#include "updater/system_steps.h"
#include "updater/update_command.h"
#include "updater/update_steps.h"

namespace torvanel::updater {

Status startDetachedWorker(std::string_view installDir, std::string_view manifestUrl, bool restart) {
  Result<std::string> self = win::executablePath();
  if (!self) return self.error();
  // Without rights, nothing is copied here: the elevated instance of the installed updater makes
  // the copy itself, in a folder that only administrators can change.
  if (!::IsUserAnAdmin()) return startElevated(elevatedLaunch(*self, installDir, manifestUrl, restart));

  Result<std::string> folder = win::makeProtectedFolder(kWorkerFolderPrefix);
  if (!folder) return Error::wrap(text::kWorkerFolder, folder.error());
  const std::string copy = joinPath(*folder, kWorkerFileName);
  if (Status copied = win::copyFile(*self, copy, win::CopyFlavour::Updater); !copied) {
    (void)win::removeTree(*folder);
    return Error::wrap(text::kWorkerCopy, copied.error());
  }
  // The worker runs in its own folder, not in whatever folder its starter happened to be in.
  if (Status started = startProcess(copy, workerArguments(installDir, manifestUrl, restart), *folder); !started) {
    (void)win::removeTree(*folder);
    return started;
  }
  return {};
}

}  // namespace torvanel::updater
