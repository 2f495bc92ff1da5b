/*
 * Runs a download body on its own thread while the calling thread pumps messages for a
 * message-only window that is registered as the wizard window. Each kProgressMessage becomes a
 * Report built from a snapshot of installState. When the body's thread posts kBodyDone, the loop
 * stops, the thread is joined, and the final log lines and percent are read. The install state is
 * reset first, so nothing left from an earlier run is counted.
 */
#include "tests/setup/download_test_support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "setup/install/install_progress.h"

namespace torvanel::setup {
namespace {

constexpr UINT kBodyDone = WM_APP + 50;

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  // An empty log gives no lines rather than a single empty one.
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

}  // namespace

void PrintTo(const Report& report, std::ostream* out) { *out << "{\"" << report.text << "\", " << report.percent << "}"; }

Recorded recordProgress(const std::function<Status()>& body) {
  resetInstallState();
  // HWND_MESSAGE creates a window that only receives messages and is never shown.
  HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  EXPECT_NE(window, nullptr);
  setWizardWindow(window);
  Recorded recorded;
  std::thread installThread([&] {
    recorded.status = body();
    // Posted after every progress message of the body, so it arrives after them.
    ::PostMessageW(window, kBodyDone, 0, 0);
  });
  MSG msg;
  // The loop also ends when GetMessageW returns 0 (WM_QUIT) or −1 (error), not only on kBodyDone.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == window && msg.message == kBodyDone) break;
    if (msg.hwnd == window && msg.message == kProgressMessage) {
      const InstallState state = installState();
      recorded.reports.push_back({state.statusText, state.percent});
    }
    ::DispatchMessageW(&msg);
  }
  installThread.join();
  setWizardWindow(nullptr);
  ::DestroyWindow(window);
  // The state is read after the join, so it includes everything the body wrote.
  const InstallState state = installState();
  recorded.texts = splitLines(state.logText);
  recorded.finalPercent = state.percent;
  return recorded;
}

}  // namespace torvanel::setup
