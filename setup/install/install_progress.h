#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "common/core/error.h"

namespace torvanel::setup {

// Posted to the wizard window, never sent; lParam is 0.
inline constexpr UINT kProgressMessage = WM_APP + 1;    // wParam 0: the install state changed
inline constexpr UINT kCompletionMessage = WM_APP + 2;  // wParam 1 success, 0 failure

// What the window thread reads after a progress or completion message.
struct InstallState {
  std::string statusText;
  std::string logText;  // every progress text of the run, joined by "\r\n"
  int percent = 0;
  std::string errorText;
};

// The window that receives the messages; set before the install thread starts.
void setWizardWindow(HWND window);

// How a report reaches the window thread: called on the install thread right after the install
// state changed, with the message and its wParam. setWizardWindow makes it a post to that
// window; a driver of its own (a test) may read the state there as each report is made.
using ReportChannel = std::function<void(UINT message, WPARAM wParam)>;
void setReportChannel(ReportChannel channel);

// Install thread: logs the text, updates the state (percent clamped to 0..100), posts the
// progress message. Never waits for the window.
void setInstallProgress(std::string_view text, int percent);
// Install thread, at most once: logs "FEHLER: <text>", stores the text, posts the completion
// message with wParam 0.
void failInstall(const Error& error);
// Install thread, once at a successful end, after the launcher path has been stored.
void postInstallSucceeded();

// Window thread.
InstallState installState();

// Written by the install thread before the success post, read by the window thread after it.
void setLauncherPath(std::string path);
const std::string& launcherPath();

// Back to the empty state of a new run.
void resetInstallState();

}  // namespace torvanel::setup
