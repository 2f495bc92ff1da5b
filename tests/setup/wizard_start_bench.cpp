// Figures for the setup program, printed and never judged:
//   wizard_start_bench <runs>   time from process start to a visible window: the setup's wizard
//                               against a program that only shows a window; and the setup's size
//                               against its payload's
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/core/text.h"
#include "tests/harness/figures.h"
#include "tests/harness/process.h"
#include "torvanel/test_config.h"

using namespace torvanel;
using namespace torvanel::testing;
using Clock = std::chrono::steady_clock;

namespace {

// EnumWindows passes this record to the callback through LPARAM, and the callback writes the first
// matching window into it.
struct Found {
  DWORD pid;
  const wchar_t* className;
  HWND window;
};

HWND visibleWindow(DWORD pid, const wchar_t* className) {
  Found found{pid, className, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        // A captureless lambda converts to the plain callback pointer, which is why all state goes
        // through param.
        auto* f = reinterpret_cast<Found*>(param);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        wchar_t name[128];
        // Class names are read into 128 characters; a longer name would be cut off and not compare
        // equal. EnumWindows sees only top-level windows.
        if (owner == f->pid && ::IsWindowVisible(window) && ::GetClassNameW(window, name, 128) > 0 &&
            wcscmp(name, f->className) == 0) {
          f->window = window;
          // Returning FALSE stops the enumeration at the first match.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

// Milliseconds from the start until the window is visible; the window is then closed.
double timedStart(const std::string& program, const wchar_t* className) {
  ProcessSpec spec = programCall(program, {}, false);
  // The clock starts before RunningProcess is constructed, so creating the process counts toward
  // the time.
  const auto start = Clock::now();
  RunningProcess process(spec);
  if (!process.started()) return -1;
  HWND window = nullptr;
  // Polls every 2 ms for up to 60 s, so each figure is accurate only to about that poll plus one
  // enumeration.
  while (window == nullptr && Clock::now() - start < std::chrono::seconds(60)) {
    window = visibleWindow(process.pid(), className);
    if (window == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Posted rather than sent, so a slow window cannot block the benchmark; in the bench window,
  // default handling destroys it and ends the loop.
  if (window != nullptr) ::PostMessageW(window, WM_CLOSE, 0, 0);
  // A process still running after 20 s is killed, so it cannot take part in the next run.
  if (!process.wait(std::chrono::seconds(20))) process.kill();
  // -1 marks both a failed start and a window that never appeared, and it goes into the median
  // like any other value.
  return window != nullptr ? ms : -1;
}

long long fileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(toWide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  // The high DWORD is shifted into the upper half; for example, high 1 and low 0 give 4294967296
  // bytes.
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // _wtoi gives 0 for text that is not a number, so a bad or non-positive count becomes 1; with no
  // argument there are 10 runs.
  const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 10;
  const std::string setup = kBinDir + "\\TorvanelDevelopmentTool-Setup-5.1.7.exe";
  const std::string floor = kTestBinDir + "\\wizard_bench_window.exe";
  std::vector<double> setupTimes, floorTimes;
  for (int i = 0; i < runs; ++i) {
    // Alternated, so that a busy spell of the machine meets both alike.
    floorTimes.push_back(timedStart(floor, L"TorvanelBenchWindow"));
    setupTimes.push_back(timedStart(setup, L"olvexTorvanelDevelopmentToolSetup"));
  }
  const double s = median(setupTimes), f = median(floorTimes);
  std::printf("window program: median %.0f ms of %d starts\n", f, runs);
  std::printf("setup wizard:   median %.0f ms of %d starts\n", s, runs);
  // Above 1 the wizard is slower than the bare window; for example, 900 ms against 450 ms prints
  // 2.00.
  std::printf("setup/window: %.2f (goal at most 2)\n", s / f);
  const long long exe = fileSize(setup);
  const long long payload = fileSize(kBinDir + "\\..\\payload\\payload.zip");
  // For example, a 3000000-byte setup with a 1000000-byte payload prints 2000000, which is below
  // the 2097152-byte goal.
  std::printf("setup %lld bytes, payload.zip %lld bytes, program without payload %lld bytes (goal at most 2097152)\n",
              exe, payload, exe - payload);
  return 0;
}
