// Figures of one whole installation, printed and never judged:
//   install_bench <install dir>
// runs the install engine against whatever the setup stand-ins serve (tools/bench.sh puts a
// JRE-sized runtime archive there), as the wizard would: on an install thread, reporting to a
// window of this program. Prints the time from start to the completion message and the peak
// working set of the process.
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "common/core/text.h"
#include "setup/install/install_progress.h"
#include "setup/install/install_sequence.h"
#include "setup/install/payload.h"
#include "setup/install/setup_log.h"

using namespace torvanel;
using Clock = std::chrono::steady_clock;

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: install_bench <install dir>\n");
    return 2;
  }
  const std::string installDir = fromWide(argv[1]);
  const Result<std::span<const std::uint8_t>> payload = setup::embeddedPayload();
  const double payloadMiB = payload ? payload->size() / 1048576.0 : 0.0;

  HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  setup::setWizardWindow(window);
  setup::initSetupLog();

  const auto start = Clock::now();
  Clock::time_point completed{};
  bool succeeded = false;
  std::atomic<bool> done{false};
  std::thread installThread([&] {
    setup::installProduct(installDir, true);
    done = true;
  });
  MSG message;
  while (!done || ::PeekMessageW(&message, window, 0, 0, PM_NOREMOVE)) {
    while (::PeekMessageW(&message, window, 0, 0, PM_REMOVE)) {
      if (message.message == setup::kCompletionMessage) {
        completed = Clock::now();
        succeeded = message.wParam == 1;
      }
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLPOSTMESSAGE);
  }
  installThread.join();

  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
  if (!succeeded) {
    std::fprintf(stderr, "install failed: %s\n", setup::installState().errorText.c_str());
    return 1;
  }
  // Where the time went: the setup log's lines of this run, progress figures left out.
  {
    const std::string log = [] {
      std::string content;
      HANDLE file = ::CreateFileW(toWide(setup::setupLogPath()).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) return content;
      char buffer[65536];
      DWORD got = 0;
      while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
      ::CloseHandle(file);
      return content;
    }();
    const std::size_t runStart = log.rfind("Setup v5.1.7 gestartet.");
    const std::size_t lineStart = runStart == std::string::npos ? 0 : log.rfind('\n', runStart) + 1;
    std::size_t at = lineStart;
    while (at < log.size()) {
      const std::size_t end = log.find('\n', at);
      const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (line.find(" MB") == std::string::npos) std::printf("  %s\n", line.c_str());
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  const double peakMiB = counters.PeakWorkingSetSize / 1048576.0;
  std::printf("install: %.0f ms\n", std::chrono::duration<double, std::milli>(completed - start).count());
  std::printf("peak working set: %.1f MiB, payload %.1f MiB, payload + 64 MiB = %.1f MiB (target: at most that)\n",
              peakMiB, payloadMiB, payloadMiB + 64);
  return 0;
}
