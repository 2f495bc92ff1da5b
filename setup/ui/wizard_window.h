#pragma once

#include <windows.h>

#include <chrono>
#include <string_view>

#include "common/core/result.h"

namespace torvanel::setup::ui {

// Registers the window class, creates the wizard window with all its controls on the calling
// thread (which must then run the message loop) and shows the first page.
Status createUI();

// The wizard window, null until createUI has made it.
HWND wizardWindow();

// After the message loop: waits at most `bound` for the install thread, which removes its
// temporary folder after its completion message, so the process does not end in the middle of
// that. A thread still running then is left to the end of the process.
void waitForInstallThread(std::chrono::milliseconds bound);

// A message box with the setup's caption, owned by the wizard window once it exists.
void messageBox(std::string_view text, UINT flags);

}  // namespace torvanel::setup::ui
