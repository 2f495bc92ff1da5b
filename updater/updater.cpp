/*
 * The updater's entry point. In worker mode it runs the update and shows the outcome in a message
 * box. Otherwise it resolves the install folder and starts the detached worker, showing any error.
 * Every path returns 0, so outcomes reach the user only through messages.
 */
#include <string>

#include <torvanel/build_config.h>

#include "common/core/path.h"
#include "common/win/elevate.h"
#include "common/win/files.h"
#include "common/win/message_box.h"
#include "updater/messages.h"
#include "updater/system_steps.h"
#include "updater/update_command.h"
#include "updater/update_steps.h"

namespace torvanel::updater {
namespace {

void message(std::string_view text, unsigned flags) { win::showMessageBox(nullptr, text, text::kCaption, flags); }

}  // namespace

int runUpdater() {
  const Arguments args = readArguments(win::processArguments(), build::kUpdateHost);
  Result<std::string> self = win::executablePath();
  if (args.worker) {
    // When the executable path cannot be read, this check is skipped.
    if (self && runsFromInstallFolder(*self, args.installDir)) {
      message(text::kRunFromInstallFolder, MB_ICONERROR);
      return 0;
    }
    if (Status done = worker(args.installDir, args.manifestUrl, args.restart); !done) {
      message(std::string(text::kUpdateFailed) + done.error().message(), MB_ICONERROR);
    } else {
      message(text::kUpdateInstalled, MB_ICONINFORMATION);
    }
    return 0;
  }
  std::string installDir = args.installDir;
  // Without --install-dir, the folder holding the running updater is used.
  if (installDir.empty() && self) installDir = parentPath(*self);
  // Resolved here, against the folder the desktop application started us in: the elevated
  // instance and the worker start in folders of their own.
  if (!installDir.empty()) {
    Result<std::string> absolute = absolutePath(installDir);
    if (!absolute) {
      message(absolute.error().message(), MB_ICONERROR);
      return 0;
    }
    installDir = *absolute;
  }
  // If even the executable path is unknown, the empty folder is passed on unchanged.
  if (Status started = startDetachedWorker(installDir, args.manifestUrl, args.restart); !started) {
    message(started.error().message(), MB_ICONERROR);
  }
  return 0;
}

}  // namespace torvanel::updater
