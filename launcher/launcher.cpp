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
  std::vector<cacheEntry> entries;
  for (const std::string& name : *names) {
    Result<win::FileInfo> info = win::fileStatus(joinPath(cacheDir, name));
    entries.push_back({name, info.ok(), info.ok() ? info->size : 0});
  }
  return selectJcefJars(cacheDir, std::move(entries));
}

void waitForReadiness() {
  for (int attempt = 0; attempt < kReadinessAttempts; ++attempt) {
    if (isThisVersion(running())) return;
    ::Sleep(kReadinessPauseMs);
  }
}

// Everything after the single-instance guard; returns when the launcher is done.
void launch() {
  Result<std::string> self = win::executablePath();
  if (!self) return notify(self.error().message());
  const std::string installDir = parentPath(*self);

  win::cleanLegacyDocs(installDir);

  for (std::string_view component : {product::kJavaw, product::kRuntimeJar, product::kRhinoJar}) {
    const std::string path = joinPath(installDir, component);
    if (::GetFileAttributesW(wptr(path)) == INVALID_FILE_ATTRIBUTES) return notify(messages::componentMissing(path));
  }

  const std::string runtimeJar = joinPath(installDir, product::kRuntimeJar);
  Result<std::string> digest = win::sha256File(runtimeJar);
  if (!digest) return notify(digest.error().message());
  if (*digest != build::kRuntimeJarSha256) return notify(messages::kJarModified);

  const std::optional<std::string> localAppData = win::environmentVariable("LOCALAPPDATA");
  if (!localAppData || localAppData->empty()) return notify(messages::kNoLocalAppData);
  const std::string dataDir = joinPath(*localAppData, product::kDataDirMaker, product::kDataDirName);
  const std::string logDir = joinPath(dataDir, product::kLogDirName);
  for (const std::string& dir : {dataDir, logDir}) {
    if (Status made = win::createDirectories(dir); !made) return notify(made.error().message());
  }

  const std::optional<statusRecord> status = running();
  if (isReady(status) && status->Version != product::kVersion) return notify(messages::otherVersionRunning(status->Version));
  const StartMode mode = isReady(status) ? StartMode::Join : StartMode::NewInstance;

  const std::string jcefDir = joinPath(dataDir, product::kJcefCacheDir);
  const std::string classPath = buildClassPath(installDir, cachedJcefJars(jcefDir));
  const std::string javaw = joinPath(installDir, product::kJavaw);
  desktopStart start{javaw, desktopArguments(classPath, mode, dataDir), installDir,
                     joinPath(logDir, product::kDesktopLogName), headerBlock(javaw, runtimeJar, jcefDir, classPath)};
  if (std::optional<desktopStartError> failed = startDesktop(start)) {
    return notify(failed->StartFailed ? messages::startFailed(failed->Cause.message()) : failed->Cause.message());
  }

  if (mode == StartMode::NewInstance) waitForReadiness();
}

}  // namespace

int runLauncher() {
  win::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, kMutexName));
  if (!mutex) {
    notify(messages::kMutexFailed);
    return 0;
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return 0;
  launch();
  return 0;
}

}  // namespace torvanel::launcher
