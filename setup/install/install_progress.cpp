#include "setup/install/install_progress.h"

#include <algorithm>
#include <mutex>

#include "setup/install/setup_log.h"

namespace torvanel::setup {
namespace {

struct Shared {
  std::mutex mutex;
  InstallState state;
};

Shared& shared() {
  static Shared instance;
  return instance;
}

HWND wizardWindow = nullptr;
std::string storedLauncherPath;

}  // namespace

void setWizardWindow(HWND window) { wizardWindow = window; }

void setInstallProgress(std::string_view text, int percent) {
  appendSetupLog(text);
  {
    std::lock_guard lock(shared().mutex);
    InstallState& state = shared().state;
    state.statusText = text;
    state.percent = std::clamp(percent, 0, 100);
    if (!state.logText.empty()) state.logText += "\r\n";
    state.logText += text;
  }
  ::PostMessageW(wizardWindow, kProgressMessage, 0, 0);
}

void failInstall(const Error& error) {
  appendSetupLog("FEHLER: " + error.message());
  {
    std::lock_guard lock(shared().mutex);
    shared().state.errorText = error.message();
  }
  ::PostMessageW(wizardWindow, kCompletionMessage, 0, 0);
}

void postInstallSucceeded() { ::PostMessageW(wizardWindow, kCompletionMessage, 1, 0); }

InstallState installState() {
  std::lock_guard lock(shared().mutex);
  return shared().state;
}

void setLauncherPath(std::string path) { storedLauncherPath = std::move(path); }
const std::string& launcherPath() { return storedLauncherPath; }

void resetInstallState() {
  std::lock_guard lock(shared().mutex);
  shared().state = InstallState{};
  storedLauncherPath.clear();
}

}  // namespace torvanel::setup
