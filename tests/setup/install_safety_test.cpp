#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/product.h"
#include "setup/install/install_progress.h"
#include "setup/install/install_sequence.h"
#include "setup/install/registration.h"
#include "tests/setup/install_fixture.h"
#include "tests/setup/install_scenario.h"

namespace torvanel::testing {
namespace {

// What a user has of an installation: its files, its shortcuts and its uninstall entry.
struct Installed {
  std::map<std::string, std::string> files;
  std::string startMenuLink, desktopLink;
  std::map<std::string, RegistryValue> entry;
  bool operator==(const Installed&) const = default;
};

// The process's current folder for a scope: relative folder texts are taken against it.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& dir) {
    ::GetCurrentDirectoryW(MAX_PATH, previous_);
    EXPECT_TRUE(::SetCurrentDirectoryW(toWide(dir).c_str())) << dir;
  }
  ~CurrentFolder() { ::SetCurrentDirectoryW(previous_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  wchar_t previous_[MAX_PATH] = {};
};

class InstallSafetyTest : public InstallTest {
 protected:
  // A registered earlier installation with both shortcuts, as an earlier setup left them.
  void seedRegisteredInstallation() {
    seedPreviousInstallation(installDir_);
    writeFile(installDir_ + "\\Uninstall.exe", "old uninstaller");
    ASSERT_TRUE(setup::writeUninstallRegistry(installDir_, installDir_ + "\\Uninstall.exe",
                                              installDir_ + "\\app.ico", 17)
                    .ok());
    for (const std::string& link : {startMenuShortcut(), desktopShortcut()}) {
      ASSERT_TRUE(setup::createShortcut(link, installDir_ + "\\TorvanelDevelopmentTool.exe", installDir_,
                                        installDir_ + "\\app.ico")
                      .ok());
    }
  }
  Installed installed() const {
    return {snapshotTree(installDir_), readFile(startMenuShortcut()), readFile(desktopShortcut()), uninstallEntry()};
  }
  // A failed run leaves nothing of itself: no folder beside the install folder, no temporary one.
  void expectNothingLeftOfTheRun() {
    EXPECT_EQ(entriesBeside(installDir_), std::vector<std::string>{});
    EXPECT_EQ(temporaryFolders(), std::vector<std::string>{});
  }
  std::string failure(const std::vector<PostedMessage>& posted) {
    EXPECT_EQ(completions(posted), 1);
    EXPECT_TRUE(!posted.empty() && posted.back().wParam == 0u);
    return setup::installState().errorText;
  }

  SetupScenario scenario_;
};

// Every step that can fail runs in the new folder beside the install folder; until it is
// complete and checked, the earlier installation stays byte for byte, with its shortcuts and
// its entry.
TEST_F(InstallSafetyTest, FailedReinstallKeepsThePreviousInstallation) {
  std::string damaged = readFile(SetupScenario::kRuntimeArchive);
  ASSERT_GT(damaged.size(), 4096u);
  // Inside the first program's compressed bytes: the archive still opens, that member does not.
  for (std::size_t i = damaged.size() / 4; i < damaged.size() / 4 + 64; ++i) damaged[i] = static_cast<char>(~damaged[i]);

  struct Case {
    const char* name;
    std::string runtimeArchive;
    std::string expected;  // a part of the error text
  };
  const std::vector<Case> cases = {
      {"runtime check fails", readFile(SetupScenario::kRuntimeArchiveFailingVersion), "Exit-Code 1"},
      {"runtime archive damaged", damaged, "Java-Runtime konnte nicht entpackt werden: "},
  };
  seedRegisteredInstallation();
  const Installed before = installed();
  ASSERT_EQ(before.entry.at("InstallLocation").text, installDir_);
  ASSERT_FALSE(before.startMenuLink.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scenario_.reset();
    writeSetupScenarioFile("runtime.zip", c.runtimeArchive);

    const std::string error = failure(install(true));

    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_TRUE(installed() == before);
    expectNothingLeftOfTheRun();
    setup::resetInstallState();
  }
}

// A payload that lacks a program fails the presence check in the new folder: no install folder,
// no shortcut, no entry afterwards.
TEST_F(InstallSafetyTest, PayloadWithoutAProgramLeavesNothingBehind) {
  struct Case {
    const char* payload;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {TORVANEL_TEST_PAYLOAD_WITHOUT_LAUNCHER, "Programmdatei fehlt: " + installDir_ + "\\TorvanelDevelopmentTool.exe"},
      {TORVANEL_TEST_PAYLOAD_WITHOUT_UNINSTALLER, "Deinstaller fehlt: " + installDir_ + "\\Uninstall.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const std::string bytes = readFile(c.payload);
    ASSERT_FALSE(bytes.empty());
    scenario_.reset();
    scenario_.serveRuntime(SetupScenario::kRuntimeArchive);

    const std::vector<PostedMessage> posted = drive([&] {
      setup::runGuarded([&](setup::InstallRun& run) {
        return setup::runInstallSteps(run, installDir_, true, [&]() -> Result<std::span<const std::uint8_t>> {
          return std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        });
      });
    });

    EXPECT_EQ(failure(posted), c.expected);
    EXPECT_FALSE(fileExists(installDir_));
    EXPECT_FALSE(fileExists(startMenuShortcut()));
    EXPECT_FALSE(fileExists(desktopShortcut()));
    EXPECT_TRUE(uninstallEntry().empty());
    expectNothingLeftOfTheRun();
    setup::resetInstallState();
  }
}

// An update-package.json naming the product is no installation without one of our programs
// beside it: such a folder (an unpacked package in Downloads, say) keeps every file.
TEST_F(InstallSafetyTest, StrayIdentityFileWithOtherFilesIsRefused) {
  writeFile(installDir_ + "\\update-package.json",
            "{\"product\": \"Torvanel Development Tool\", \"version\": \"5.1.8\"}");
  writeFile(installDir_ + "\\Notizen.txt", "meine Notizen");
  writeFile(installDir_ + "\\server\\torvanel-runtime.jar", "aus einem Paket");
  const auto before = snapshotTree(installDir_);
  scenario_.serveRuntime(SetupScenario::kRuntimeArchive);

  EXPECT_EQ(failure(install(true)), setup::foreignFolderMessage(installDir_));
  EXPECT_EQ(snapshotTree(installDir_), before);
  EXPECT_TRUE(scenario_.requests().empty());
  EXPECT_TRUE(uninstallEntry().empty());
  expectNothingLeftOfTheRun();
}

// A running instance that does not stop ends the run before anything is made: no temporary
// folder, no download, the earlier installation as it was.
TEST_F(InstallSafetyTest, RunningInstanceThatWillNotStopChangesNothing) {
  seedRegisteredInstallation();
  const Installed before = installed();
  scenario_.serveRuntime(SetupScenario::kRuntimeArchive);
  PlayedApplication application(false);

  EXPECT_EQ(failure(install(true)),
            "eine laufende Instanz von Torvanel Development Tool auf Port 32191 konnte nicht beendet werden");
  EXPECT_EQ(application.shutdowns(), 1);
  EXPECT_TRUE(installed() == before);
  EXPECT_TRUE(scenario_.requests().empty());
  expectNothingLeftOfTheRun();
}

// Whatever form the folder text has, the installation, its shortcuts and its entry name one
// absolute path with backslashes.
TEST_F(InstallSafetyTest, RelativeAndSlashSeparatedFoldersAreUsedAbsolute) {
  const CurrentFolder here(root_.path());
  std::string slashed = root_ / "Schräg/Torvanel Development Tool/";
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  struct Case {
    std::string text, absolute;
  };
  const std::vector<Case> cases = {
      {"Relativ\\Torvanel Development Tool", root_ / "Relativ\\Torvanel Development Tool"},
      {slashed, root_ / "Schräg\\Torvanel Development Tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    scenario_.reset();
    scenario_.serveRuntime(SetupScenario::kRuntimeArchive);

    const std::vector<PostedMessage> posted = drive([&] { setup::installProduct(c.text, true); });

    ASSERT_EQ(completions(posted), 1);
    ASSERT_EQ(posted.back().wParam, 1u) << setup::installState().errorText;
    const std::string& dir = c.absolute;
    EXPECT_TRUE(fileExists(dir + "\\TorvanelDevelopmentTool.exe"));
    EXPECT_EQ(setup::launcherPath(), dir + "\\TorvanelDevelopmentTool.exe");
    const std::map<std::string, RegistryValue> entry = uninstallEntry();
    EXPECT_EQ(entry.at("InstallLocation").text, dir);
    EXPECT_EQ(entry.at("DisplayIcon").text, "\"" + dir + "\\app.ico\"");
    EXPECT_EQ(entry.at("UninstallString").text, "\"" + dir + "\\Uninstall.exe\"");
    EXPECT_EQ(entry.at("QuietUninstallString").text, "\"" + dir + "\\Uninstall.exe\" --quiet");
    for (const std::string& path : {startMenuShortcut(), desktopShortcut()}) {
      const std::optional<ShortcutInfo> link = loadShortcut(path);
      ASSERT_TRUE(link) << path;
      EXPECT_EQ(link->target, dir + "\\TorvanelDevelopmentTool.exe");
      EXPECT_EQ(link->workingDir, dir);
      EXPECT_EQ(link->iconPath, dir + "\\app.ico");
    }
    const std::vector<std::string> log = logMessages();
    EXPECT_NE(std::find(log.begin(), log.end(), "Setup v5.1.7 gestartet. Installationsziel: " + dir), log.end());
    EXPECT_EQ(entriesBeside(dir), std::vector<std::string>{});
    setup::resetInstallState();
  }
}

}  // namespace
}  // namespace torvanel::testing
