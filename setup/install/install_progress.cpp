/*
 * Holds one run's install state for the wizard: the install thread writes text, percent and error
 * under a mutex and then reports through the channel, while the window thread copies the whole
 * state out under the same mutex.
 */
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

// Unlike the state, channel and storedLauncherPath are outside the mutex; only the call order the
// header gives orders their writes and reads.
ReportChannel channel;
std::string storedLauncherPath;

void report(UINT message, WPARAM wParam) {
  if (channel) channel(message, wParam);
}

}  // namespace

void setWizardWindow(HWND window) {
  // The post does not wait for the window, and its lParam is always 0.
  channel = [window](UINT message, WPARAM wParam) { ::PostMessageW(window, message, wParam, 0); };
}

void setReportChannel(ReportChannel newChannel) { channel = std::move(newChannel); }

void setInstallProgress(std::string_view text, int percent) {
  appendSetupLog(text);
  {
    std::lock_guard lock(shared().mutex);
    InstallState& state = shared().state;
    state.statusText = text;
    state.percent = std::clamp(percent, 0, 100);
    // The first text starts the log without a leading line break.
    if (!state.logText.empty()) state.logText += "\r\n";
    state.logText += text;
  }
  report(kProgressMessage, 0);
}

void failInstall(const Error& error) {
  appendSetupLog("FEHLER: " + error.message());
  {
    std::lock_guard lock(shared().mutex);
    shared().state.errorText = error.message();
  }
  report(kCompletionMessage, 0);
}

void postInstallSucceeded() { report(kCompletionMessage, 1); }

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
