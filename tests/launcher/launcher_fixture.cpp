#include "tests/launcher/launcher_fixture.h"

#include <windows.h>

#include "common/win/files.h"
#include "tests/harness/ui_probe.h"
#include "torvanel/test_config.h"

namespace torvanel::testing {

LauncherTest::LauncherTest(std::string_view installFolder, std::string_view localAppDataFolder)
    : installDir_(root_ / installFolder), localAppData_(root_ / localAppDataFolder) {}

void LauncherTest::SetUp() {
  ASSERT_TRUE(win::copyFile(kBinDir + "\\TorvanelDevelopmentTool.exe", launcher_, win::CopyFlavour::Setup).ok());
  ASSERT_TRUE(win::copyFile(kRuntimeJar, installDir_ + "\\server\\torvanel-runtime.jar", win::CopyFlavour::Setup).ok());
  writeFile(installDir_ + "\\lib\\rhino-1.9.1.jar", "rhino");
  ASSERT_TRUE(installStandin(binDir_, behaviour_).ok());
}

ProcessSpec LauncherTest::launcherSpec() const {
  ProcessSpec spec;
  spec.program = launcher_;
  // An unset localAppData_ is handed on as it is; tests use that, and an empty string, to provoke
  // the missing-LOCALAPPDATA report.
  spec.environment["LOCALAPPDATA"] = localAppData_;
  spec.captureOutput = false;
  return spec;
}

LauncherTest::Outcome LauncherTest::runLauncher(std::chrono::milliseconds timeout) {
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  RunningProcess process(launcherSpec());
  EXPECT_TRUE(process.started()) << "error " << process.startError();
  if (!process.started()) return outcome;
  outcome.pid = process.pid();
  for (;;) {
    if (std::optional<DWORD> code = process.wait(std::chrono::milliseconds(50))) {
      outcome.exitCode = *code;
      break;
    }
    // Only the first box is recorded and answered, and pressing OK lets the launcher move on
    // toward its exit. The zero wait keeps this check from slowing the 50 ms polling.
    if (!outcome.message) {
      if (auto box = waitForMessageBox("Torvanel Development Tool", std::chrono::milliseconds(0), process.pid())) {
        outcome.message = box->text;
        pressButton(box->window, kIdOk);
      }
    }
    if (std::chrono::steady_clock::now() - start > timeout) {
      outcome.timedOut = true;
      process.kill();
      break;
    }
  }
  outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return outcome;
}

// Dereferences localAppData_, so it may be called only while that holds a value.
std::string LauncherTest::dataDir() const { return *localAppData_ + "\\olvex\\Torvanel Local DuzUzazoz"; }

std::string LauncherTest::desktopLog() const { return dataDir() + "\\logs\\desktop.log"; }

}  // namespace torvanel::testing
