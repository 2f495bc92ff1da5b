#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/crypto/sha256_file.h"
#include "common/install/installation.h"
#include "common/product.h"
#include "common/win/file_tree.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/protected_folder.h"
#include "common/win/system_error.h"
#include "updater/manifest.h"
#include "updater/messages.h"
#include "updater/system_steps.h"
#include "updater/update_command.h"
#include "updater/update_steps.h"

namespace torvanel::updater {
namespace {

// Gives the stopped application time to let go of its files before the first change.
constexpr std::chrono::milliseconds kPauseAfterStop{900};

// One update at a time: a second run would back up files that the first has already replaced
// and roll back over its work. The install folder serves every session of the machine, so the
// lock is machine-wide; only administrators and SYSTEM, who alone run the worker, may open it.
constexpr std::string_view kUpdateLockName = "Global\\olvex.TorvanelDevelopmentTool.Updater";
constexpr std::string_view kUpdateLockSddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)";

Result<win::UniqueHandle> takeUpdateLock() {
  Result<win::UniqueLocal> descriptor = win::securityDescriptorFromSddl(kUpdateLockSddl);
  if (!descriptor) return descriptor.error();
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor->get(), FALSE};
  // The named object itself is the lock: it exists exactly as long as a worker holds a handle.
  ::SetLastError(ERROR_SUCCESS);
  win::UniqueHandle lock(::CreateMutexW(&attributes, FALSE, wptr(kUpdateLockName).get()));
  const DWORD code = ::GetLastError();
  // A lock we may not open is held by someone else just the same.
  if (code == ERROR_ALREADY_EXISTS || (!lock && code == ERROR_ACCESS_DENIED)) {
    return Error(std::string(text::kAnotherUpdateRuns));
  }
  if (!lock) return win::systemError(code);
  return lock;
}

}  // namespace

Status worker(std::string_view installDirArgument, std::string_view manifestUrl, bool restart) {
  if (installDirArgument.empty()) return Error(std::string(text::kNoInstallDir));
  Result<std::string> installDir = absolutePath(installDirArgument);
  if (!installDir) return installDir.error();
  // The worker runs with administrator rights and replaces files wherever it is pointed: only
  // a folder that is recognisably our installation may be changed.
  if (!win::isProductInstallation(*installDir)) return Error(std::string(text::kNotAnInstallation) + *installDir);
  Result<win::UniqueHandle> lock = takeUpdateLock();
  if (!lock) return lock.error();

  Result<Manifest> manifest = fetchManifest(manifestUrl);
  if (!manifest) return manifest.error();

  Result<std::string> updateDir = win::makeProtectedFolder(kUpdateFolderPrefix);
  if (!updateDir) return updateDir.error();
  struct RemoveUpdateFolder {
    std::string path;
    ~RemoveUpdateFolder() { (void)win::removeTree(path); }
  } removeUpdateFolder{*updateDir};

  const std::string package = joinPath(*updateDir, "update.zip");
  if (Status downloaded = downloadFile(manifest->url, package); !downloaded) {
    return Error::wrap(text::kDownloadFailed, downloaded.error());
  }
  Result<std::string> digest = win::sha256File(package);
  if (!digest) return digest.error();
  if (!equalsIgnoringAsciiCase(*digest, trimSpace(manifest->sha256))) {
    return Error(std::string(text::kDigestMismatch) + manifest->sha256 + ", erhalten " + *digest);
  }

  const std::string staging = joinPath(*updateDir, "staging");
  if (Status made = win::createDirectories(staging); !made) return made;
  Result<ExtractedPackage> extracted = extractPackage(package, staging);
  if (!extracted) return extracted.error();
  if (extracted->version != manifest->version) {
    return Error(std::string(text::kVersionMismatch) + manifest->version + ", Paket " + extracted->version);
  }

  if (Status stopped = shutdownServer(); !stopped) return stopped;
  std::this_thread::sleep_for(kPauseAfterStop);
  // Point of no return: from here on the install folder changes (rolled back on failure).
  if (Status applied = applyFiles(staging, *installDir, extracted->members); !applied) return applied;
  win::cleanLegacyDocs(*installDir);

  if (restart) {
    if (Status started = restartLauncher(joinPath(*installDir, product::kLauncherFileName)); !started) {
      return Error::wrap(text::kRestartFailed, started.error());
    }
  }
  scheduleSelfDelete();
  return {};
}

}  // namespace torvanel::updater
