// The uninstaller on an installation that the setup engine made: payload, downloaded runtime
// (the desktop application's stand-in) and Rhino, the uninstall entry and real shortcuts.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>

#include "common/win/files.h"
#include "tests/harness/ui_probe.h"
#include "tests/setup/download_scenario.h"
#include "tests/setup/install_fixture.h"
#include "tests/uninstaller/uninstaller_fixture.h"

namespace torvanel::testing {
namespace {

// runAnswering compares each box's caption with the next answer's caption, so both the first
// question and the closing notice carry kCaption.
constexpr char kCaption[] = "Torvanel Development Tool";
constexpr char kDataCaption[] = "Benutzerdaten";

class SetupInstallationTest : public InstallTest {
 protected:
  // Runs the setup engine with the test runtime archive served as runtime.zip. It then requires
  // exactly one completion message, with wParam 1 (the setup's error text is shown otherwise), and
  // both shortcuts. The app.js written at the end lets the two tests tell a deleted data folder
  // from a kept one.
  void installWithSetup() {
    resetSetupScenario();
    const std::string runtime = readFile(TORVANEL_TEST_RUNTIME_ZIP);
    ASSERT_FALSE(runtime.empty());
    writeSetupScenarioFile("runtime.zip", runtime);
    const std::vector<PostedMessage> posted = install(true);
    ASSERT_EQ(completions(posted), 1);
    ASSERT_EQ(posted.back().wParam, 1u) << setup::installState().errorText;
    ASSERT_TRUE(fileExists(startMenuShortcut()));
    ASSERT_TRUE(fileExists(desktopShortcut()));
    writeFile(dataDir() + "\\apps\\demo\\app.js", "app");
  }

  // Windows runs the uninstaller by the command line that setup registered.
  ProcessSpec registeredCommand(const char* valueName) const {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    const std::optional<RegistryValue> command = readUninstallValue(valueName);
    EXPECT_TRUE(command);
    ProcessSpec spec;
    spec.program = installDir_ + "\\Uninstall.exe";
    spec.commandLine = command ? command->text : std::string();
    // Only LOCALAPPDATA is redirected, so the data folder the uninstaller looks for lies below the
    // test's root.
    spec.environment["LOCALAPPDATA"] = localAppData_;
    spec.captureOutput = false;
    return spec;
  }

  void expectRemoved() {
    EXPECT_FALSE(fileExists(installDir_));
    EXPECT_FALSE(readUninstallValue("DisplayName"));
    EXPECT_FALSE(fileExists(startMenuShortcut()));
    EXPECT_FALSE(fileExists(desktopShortcut()));
  }

  std::string dataDir() const { return localAppData_ + "\\olvex\\Torvanel Local DuzUzazoz"; }

  const std::string localAppData_ = root_ / "App Data\\Local";
};

TEST_F(SetupInstallationTest, RemovedWithItsQuestionsAndTheData) {
  installWithSetup();
  const UninstallerOutcome outcome = runAnswering(
      registeredCommand("UninstallString"), {{kCaption, kIdYes}, {kDataCaption, kIdYes}, {kCaption, kIdOk}});
  // The uninstaller leaves the final removal to a cleanup copy named after its pid, so the copy
  // must finish before anything is checked.
  ASSERT_TRUE(waitForCleanupCopy(outcome.pid));
  expectRemoved();
  EXPECT_FALSE(fileExists(dataDir()));
  // Only the product's own folder goes; its parent olvex stays.
  EXPECT_TRUE(fileExists(localAppData_ + "\\olvex"));
}

TEST_F(SetupInstallationTest, RemovedQuietlyKeepingTheData) {
  installWithSetup();
  // The quiet command must show no box. With an empty answer list, any box counts as unexpected
  // and stops the run.
  const UninstallerOutcome outcome = runAnswering(registeredCommand("QuietUninstallString"), {});
  EXPECT_TRUE(outcome.texts.empty());
  ASSERT_TRUE(waitForCleanupCopy(outcome.pid));
  expectRemoved();
  EXPECT_TRUE(fileExists(dataDir() + "\\apps\\demo\\app.js"));
}

}  // namespace
}  // namespace torvanel::testing
