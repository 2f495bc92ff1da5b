// wizard_tour: walks through the real setup wizard for the main job and its screenshots.
//
//   wizard_tour install <install dir> <ack dir>   welcome, settings (the directory typed in),
//                                                 progress, finish; "Fertigstellen" with the
//                                                 start box ticked
//   wizard_tour fail <install dir> <ack dir>      as far as the failure page; its error box is
//                                                 answered first
//
// At each page it prints the page's name on a line of its own and waits until <ack dir> holds a
// file of that name (the caller took its screenshot). Last line: "exit <code>" of the setup.
// Exits 1 when the wizard did not behave as expected.
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "common/core/text.h"
#include "tests/harness/process.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_probe.h"
#include "torvanel/test_config.h"

using namespace torvanel;
using namespace torvanel::testing;
using namespace std::chrono_literals;

namespace {

HWND g_window = nullptr;

HWND child(int index) {
  const std::vector<WindowInfo> all = childWindows(g_window);
  return index < static_cast<int>(all.size()) ? all[index].window : nullptr;
}

// Indices in the wizard's creation order.
constexpr int kSettingsHeading = 15, kDirectoryField = 17, kProgressBar = 23, kNext = 31;

bool waitFor(int index, const std::string& text, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    const HWND c = child(index);
    if (c != nullptr && ::IsWindowVisible(c) && windowText(c) == text) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

void page(const std::string& name, const std::string& ackDir) {
  // Painting follows the switch.
  std::this_thread::sleep_for(700ms);
  std::printf("%s\n", name.c_str());
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!fileExists(ackDir + "\\" + name) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
  }
}

int fail(const char* what) {
  std::fprintf(stderr, "wizard_tour: %s\n", what);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return fail("usage: wizard_tour install|fail <install dir> <ack dir>");
  const std::string mode = fromWide(argv[1]), installDir = fromWide(argv[2]), ackDir = fromWide(argv[3]);
  RunningProcess setup(programCall(kBinDir + "\\TorvanelDevelopmentTool-Setup-5.1.7.exe", {}, false));
  if (!setup.started()) return fail("setup did not start");
  g_window = waitForWindow("olvexTorvanelDevelopmentToolSetup", "", 60s, setup.pid());
  if (g_window == nullptr) return fail("no wizard window");
  if (mode == "install") page("welcome", ackDir);

  clickControl(child(kNext));
  if (!waitFor(kSettingsHeading, "Installation vorbereiten", 20s)) return fail("no settings page");
  const std::wstring dir = toWide(installDir);
  ::SendMessageW(child(kDirectoryField), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(dir.c_str()));
  if (mode == "install") page("settings", ackDir);

  clickControl(child(kNext));
  if (mode == "install") {
    // Well into the installation: the runtime download has begun.
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (::SendMessageW(child(kProgressBar), PBM_GETPOS, 0, 0) < 30 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(50ms);
    }
    page("progress", ackDir);
    if (!waitFor(kNext, "Fertigstellen", 300s)) return fail("no finish page");
    page("finish", ackDir);
  } else {
    const std::optional<MessageBoxInfo> box = waitForMessageBox("Torvanel Development Tool Setup", 120s, setup.pid());
    if (!box) return fail("no error box");
    std::string text = box->text;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
      text.replace(at, 2, " / ");
    }
    std::printf("error box: %s\n", text.c_str());
    pressButton(box->window, kIdOk);
    page("failure", ackDir);
  }
  clickControl(child(kNext));
  const std::optional<DWORD> code = setup.wait(30s);
  std::printf("exit %ld\n", code ? static_cast<long>(*code) : -1L);
  return code ? 0 : 1;
}
