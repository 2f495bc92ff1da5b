// Figures of one whole update, printed and never judged:
//   update_bench <updater exe> <install dir> <temporary folder>
// runs the real updater in worker mode against whatever the update stand-in serves
// (tools/bench.sh publishes a package there) and prints the time from its start to its final
// box, that time without the fixed 900 ms pause after the stop, and the updater's peak working set.
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "common/core/text.h"
#include "tests/harness/process.h"
#include "tests/harness/ui_probe.h"

using namespace torvanel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: update_bench <updater exe> <install dir> <temporary folder>\n");
    return 2;
  }
  testing::ProcessSpec spec = testing::programCall(
      fromWide(argv[1]), {"--worker", "--install-dir", fromWide(argv[2]), "--manifest-url", "https://localhost/update.json"},
      false);
  spec.environment = {{"TEMP", fromWide(argv[3])}, {"TMP", fromWide(argv[3])}};
  const auto start = Clock::now();
  testing::RunningProcess updater(spec);
  const std::optional<testing::MessageBoxInfo> box =
      testing::waitForMessageBox("Torvanel Development Tool Update", 600s, updater.pid());
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  ::GetProcessMemoryInfo(updater.handle(), &counters, sizeof counters);
  if (!box) {
    std::printf("update: no box within 600 s\n");
    updater.kill();
    return 1;
  }
  testing::pressButton(box->window, testing::kIdOk);
  updater.wait(30s);
  const std::string firstLine = box->text.substr(0, box->text.find('\r'));
  std::printf("update: %.0f ms, %.0f ms without the 900 ms pause after the stop; peak working set %.1f MiB; box: %s\n",
              ms, ms - 900.0, counters.PeakWorkingSetSize / 1048576.0, firstLine.c_str());
  return 0;
}
