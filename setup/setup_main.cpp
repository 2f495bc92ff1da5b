#include "setup/setup_main.h"

#include <windows.h>
#include <shlobj.h>

#include <chrono>

#include "common/win/elevate.h"
#include "setup/install/setup_log.h"
#include "setup/ui/wizard_rules.h"
#include "setup/ui/wizard_texts.h"
#include "setup/ui/wizard_window.h"

namespace torvanel::setup {
namespace {

// The install thread removes its temporary folder after its completion message; "Fertigstellen"
// can come first. Removing a runtime archive and a library takes well under this.
constexpr std::chrono::seconds kInstallThreadBound{30};

}  // namespace

void messageLoop() {
  MSG message;
  // GetMessageW answers -1 on an error: that ends the loop as WM_QUIT does.
  while (static_cast<int>(::GetMessageW(&message, nullptr, 0, 0)) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

int runSetup() {
  initSetupLog();
  appendSetupLog(ui::texts::kStarted);
  // Only this test decides: the "--elevated" marker of a relaunch means nothing here.
  if (!::IsUserAnAdmin()) {
    appendSetupLog(ui::texts::kRequestingAdmin);
    if (Status elevated = win::elevateSelf(); !elevated) {
      ui::messageBox(ui::elevationFailureText(elevated.error().message()), MB_ICONERROR);
    }
    return 0;
  }
  if (Status created = ui::createUI(); !created) {
    appendSetupLog("FEHLER: " + created.error().message());
    ui::messageBox(ui::startFailureText(created.error().message(), setupLogPath()), MB_ICONERROR);
    return 0;
  }
  messageLoop();
  ui::waitForInstallThread(kInstallThreadBound);
  return 0;
}

}  // namespace torvanel::setup
