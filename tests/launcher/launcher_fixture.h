#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tests/harness/process.h"
#include "tests/harness/standin.h"
#include "tests/harness/temp_dir.h"

namespace torvanel::testing {

// A complete installation in a folder with a blank in its name: the built launcher, the runtime
// jar of this build, a Rhino jar and the desktop application's stand-in as the runtime; and a
// LOCALAPPDATA of its own.
class LauncherTest : public ::testing::Test {
 protected:
  LauncherTest() : LauncherTest("Torvanel Development Tool", "App Data\\Local") {}
  // Folder names below the test's own temporary folder.
  LauncherTest(std::string_view installFolder, std::string_view localAppDataFolder);
  void SetUp() override;

  struct Outcome {
    std::optional<std::string> message;  // the text of the message box, which was answered
    DWORD exitCode = 0;
    bool timedOut = false;
    std::chrono::milliseconds elapsed{0};
    DWORD pid = 0;
  };
  // Runs the launcher to its end, answering a message box if one shows.
  Outcome runLauncher(std::chrono::milliseconds timeout = std::chrono::seconds(70));
  ProcessSpec launcherSpec() const;

  std::string dataDir() const;
  std::string desktopLog() const;

  TempDir root_;
  const std::string installDir_;
  const std::string binDir_ = installDir_ + "\\runtime\\bin";
  const std::string launcher_ = installDir_ + "\\TorvanelDevelopmentTool.exe";
  std::optional<std::string> localAppData_;
  StandinBehaviour behaviour_;
  StandinCleanup standins_{binDir_};
};

}  // namespace torvanel::testing
