#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/file_tree.h"
#include "common/win/files.h"
#include "common/win/system_error.h"
#include "common/win/protected_folder.h"
#include "updater/messages.h"
#include "updater/system_steps.h"
#include "updater/update_command.h"
#include "updater/update_steps.h"

namespace torvanel::updater {

Status startDetachedWorker(std::string_view installDir, std::string_view manifestUrl, bool restart) {
  Result<std::string> self = win::executablePath();
  if (!self) return self.error();
  Result<std::string> folder = win::makeProtectedFolder(kWorkerFolderPrefix);
  if (!folder) return Error::wrap(text::kWorkerFolder, folder.error());
  const std::string copy = joinPath(*folder, kWorkerFileName);
  if (Status copied = win::copyFile(*self, copy, win::CopyFlavour::Updater); !copied) {
    (void)win::removeTree(*folder);
    return Error::wrap(text::kWorkerCopy, copied.error());
  }
  const std::vector<std::string> args = workerArguments(installDir, manifestUrl, restart);

  if (::IsUserAnAdmin()) {
    if (Status started = startProcess(copy, args); !started) {
      (void)win::removeTree(*folder);
      return started;
    }
    return {};
  }
  const HINSTANCE result = ::ShellExecuteW(nullptr, L"runas", wptr(copy).get(), wptr(shellParameters(args)).get(),
                                           nullptr, SW_SHOWNORMAL);
  const DWORD lastCode = ::GetLastError();
  const auto code = reinterpret_cast<INT_PTR>(result);
  if (code > 32) return {};
  (void)win::removeTree(*folder);
  return Error("Updater konnte nicht mit Administratorrechten gestartet werden (Code " + std::to_string(code) +
                   "): " + win::systemMessage(lastCode),
               lastCode);
}

}  // namespace torvanel::updater
