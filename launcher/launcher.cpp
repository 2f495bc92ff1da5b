#include "launcher/launcher.h"

#include <windows.h>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/crypto/sha256_file.h"
#include "common/product.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/message_box.h"
#include "launcher/desktop_command.h"
#include "launcher/desktop_process.h"
#include "launcher/messages.h"
#include "launcher/status_probe.h"
#include "torvanel/build_config.h"

namespace torvanel::launcher {
namespace {

constexpr wchar_t kMutexName[] = L"Local\\olvex.TorvanelDevelopmentTool.Launcher";
constexpr int kReadinessAttempts = 45;
constexpr DWORD kReadinessPauseMs = 200;

void notify(std::string_view text) {
  win::showMessageBox(nullptr, text, product::kDisplayName, MB_ICONERROR | MB_OK);
}

// The cached JCEF jars that go on the class path; a missing cache contributes nothing.
std::vector<std::string> cachedJcefJars(const std::string& cacheDir) {
  Result<std::vector<std::string>> names = win::listDirectory(cacheDir, "*.jar");
  if (!names) return {};
  std::vector<CacheEntry> entries;
  for (const std::string& name : *names) {
    Result<win::FileInfo> info = win::fileStatus(joinPath(cacheDir, name));
    entries.push_back({name, info.ok(), info.ok() ? info->size : 0});
  }
  return selectJcefJars(cacheDir, std::move(entries));
}

void waitForReadiness() {
  for (int attempt = 0; attempt < kReadinessAttempts; ++attempt) {
    if (isThisVersion(probeLocalServer())) return;
    ::Sleep(kReadinessPauseMs);
  }
}

// Everything after the single-instance guard; the error it returns is shown as it is.
Status launch() {
  Result<std::string> self = win::executablePath();
  if (!self) return self.error();
  const std::string installDir = parentPath(*self);

  // The status query follows links, so a link whose target is gone counts as missing.
  for (std::string_view component : {product::kJavaw, product::kRuntimeJar, product::kRhinoJar}) {
    const std::string path = joinPath(installDir, component);
    if (!win::fileStatus(path)) return Error(messages::componentMissing(path));
  }
  // Only now is this folder known to be an installation: a copy of the launcher started from
  // Downloads or the desktop must not remove the user's own README.md there.
  win::cleanLegacyDocs(installDir);

  const std::string runtimeJar = joinPath(installDir, product::kRuntimeJar);
  Result<std::string> digest = win::sha256File(runtimeJar);
  if (!digest) return digest.error();
  if (*digest != build::kRuntimeJarSha256) return Error(std::string(messages::kJarModified));

  const std::optional<std::string> localAppData = win::environmentVariable("LOCALAPPDATA");
  if (!localAppData || localAppData->empty()) return Error(std::string(messages::kNoLocalAppData));
  const std::string dataDir = joinPath(*localAppData, product::kDataDirMaker, product::kDataDirName);
  const std::string logDir = joinPath(dataDir, product::kLogDirName);
  for (const std::string& dir : {dataDir, logDir}) {
    if (Status made = win::createDirectories(dir); !made) return made;
  }

  const std::optional<StatusRecord> status = probeLocalServer();
  if (isReady(status) && status->version != product::kVersion) {
    return Error(messages::otherVersionRunning(status->version));
  }
  const StartMode mode = isReady(status) ? StartMode::Join : StartMode::NewInstance;

  const std::string jcefDir = joinPath(dataDir, product::kJcefCacheDir);
  const std::string classPath = buildClassPath(installDir, cachedJcefJars(jcefDir));
  const std::string javaw = joinPath(installDir, product::kJavaw);
  const DesktopStart start{javaw, desktopArguments(classPath, mode, dataDir), installDir,
                           joinPath(logDir, product::kDesktopLogName), headerBlock(javaw, runtimeJar, jcefDir, classPath)};
  if (Status started = startDesktop(start); !started) return started;

  if (mode == StartMode::NewInstance) waitForReadiness();
  return {};
}

}  // namespace

int runLauncher() {
  win::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, kMutexName));
  const DWORD created = ::GetLastError();
  // A mutex that exists but may not be opened belongs to a launcher with other rights (started
  // elevated by setup or the updater): another launcher is at work, as with ERROR_ALREADY_EXISTS.
  if (created == ERROR_ALREADY_EXISTS || (!mutex && created == ERROR_ACCESS_DENIED)) return 0;
  if (!mutex) {
    notify(messages::kMutexFailed);
    return 0;
  }
  if (Status done = launch(); !done) notify(done.error().message());
  return 0;
}

}  // namespace torvanel::launcher
