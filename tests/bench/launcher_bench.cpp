// Figures for the launcher, printed and never judged:
//   launcher_bench launch <runs>         launcher in join mode against a trivial program
//   launcher_bench hash <file> <rounds>  SHA-256 throughput of the launcher's jar check
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/crypto/sha256_file.h"
#include "common/win/files.h"
#include "tests/harness/loopback_server.h"
#include "tests/harness/process.h"
#include "tests/harness/standin.h"
#include "tests/harness/temp_dir.h"
#include "torvanel/test_config.h"

using namespace torvanel;
using namespace torvanel::testing;
using Clock = std::chrono::steady_clock;

namespace {

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double timedRun(const ProcessSpec& spec) {
  const auto start = Clock::now();
  const ProcessResult result = runProcess(spec, std::chrono::seconds(30));
  const double elapsed = milliseconds(Clock::now() - start);
  if (result.timedOut || result.exitCode != 0) std::fprintf(stderr, "run of %s failed\n", spec.program.c_str());
  return elapsed;
}

int benchLaunch(int runs) {
  TempDir root;
  const std::string install = root / "Torvanel Development Tool";
  const std::string bin = install + "\\runtime\\bin";
  (void)win::copyFile(kBinDir + "\\TorvanelDevelopmentTool.exe", install + "\\TorvanelDevelopmentTool.exe",
                      win::CopyFlavour::Setup);
  (void)win::copyFile(kRuntimeJar, install + "\\server\\torvanel-runtime.jar", win::CopyFlavour::Setup);
  writeFile(install + "\\lib\\rhino-1.9.1.jar", "rhino");
  StandinBehaviour behaviour;
  behaviour.connectLifetimeMs = 0;
  (void)installStandin(bin, behaviour);
  StandinCleanup cleanup(bin);

  LoopbackServer server;  // the running instance that the launcher joins
  const std::string ready = httpResponseText(200, R"({"ok":true,"appServerVersion":"5.1.7"})");
  if (!server.start(32191, [&](SOCKET s) {
        if (readHttpRequest(s)) sendAll(s, ready);
      }).ok()) {
    std::fprintf(stderr, "port 32191 is taken\n");
    return 1;
  }

  ProcessSpec launcher;
  launcher.program = install + "\\TorvanelDevelopmentTool.exe";
  launcher.environment["LOCALAPPDATA"] = root / "AppData";
  launcher.captureOutput = false;
  ProcessSpec trivial;
  trivial.program = kTestBinDir + "\\bench_trivial.exe";
  trivial.captureOutput = false;

  timedRun(launcher);  // warm both up
  timedRun(trivial);
  std::vector<double> launcherTimes, trivialTimes;
  for (int i = 0; i < runs; ++i) {
    launcherTimes.push_back(timedRun(launcher));
    trivialTimes.push_back(timedRun(trivial));
  }
  const double l = median(launcherTimes), t = median(trivialTimes);
  std::printf("launcher (join mode): median %.1f ms over %d runs\n", l, runs);
  std::printf("trivial program:      median %.1f ms over %d runs\n", t, runs);
  std::printf("ratio launcher/trivial: %.2f (target at most 2.00)\n", l / t);
  return 0;
}

int benchHash(const std::string& file, int rounds) {
  double best = 1e300;
  std::uint64_t size = 0;
  if (Result<win::FileInfo> info = win::fileStatus(file)) size = info->size;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    Result<std::string> digest = win::sha256File(file);
    const double elapsed = milliseconds(Clock::now() - start);
    if (!digest) {
      std::fprintf(stderr, "%s\n", digest.error().message().c_str());
      return 1;
    }
    best = std::min(best, elapsed);
    if (i == 0) std::printf("digest %s\n", digest->c_str());
  }
  std::printf("launcher SHA-256: best %.1f ms of %d, %.0f MB/s\n", best, rounds, size / 1e6 / (best / 1000));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "launch") return benchLaunch(argc > 2 ? std::atoi(argv[2]) : 20);
  if (mode == "hash" && argc > 2) return benchHash(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
  std::fprintf(stderr, "usage: launcher_bench launch <runs> | hash <file> <rounds>\n");
  return 2;
}
