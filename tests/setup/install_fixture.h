#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "setup/install/install_progress.h"
#include "setup/install/install_sequence.h"
#include "tests/harness/temp_dir.h"

namespace torvanel::testing {

// What the install thread posted to the window, in order.
struct PostedMessage {
  UINT message = 0;
  WPARAM wParam = 0;
  int percent = 0;  // the install state's percent when a progress message was handled
};

// A run of the install engine as the wizard drives it: a window of the test's own receives the
// posted messages while the engine runs on an install thread. Every run gets fresh TEMP,
// ProgramData and PUBLIC folders, so that the temporary folder, the shortcuts and the setup log
// of one run can be looked at alone.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs `body` on an install thread and pumps the window's messages until the thread has
  // ended and the queue is empty.
  std::vector<PostedMessage> drive(const std::function<void()>& body);
  std::vector<PostedMessage> install(bool desktopShortcut = true) {
    return drive([&] { setup::installProduct(installDir_, desktopShortcut); });
  }

  static int completions(const std::vector<PostedMessage>& posted);
  // The setup log's lines, without their time stamps (which are checked for their form).
  std::vector<std::string> logMessages() const;
  // Folders named "olvex-appserver-108-*" in the protected temporary root that were not there
  // when the test began.
  std::vector<std::string> temporaryFolders() const;
  // Every progress report of the last drive, (text, percent) as the state held them the moment
  // each was made.
  const std::vector<std::pair<std::string, int>>& reports() const { return reports_; }

  std::string startMenuShortcut() const;
  std::string desktopShortcut() const;

  TempDir root_{"torvanel-setup-"};
  const std::string installDir_ = root_ / "Programme\\Torvanel Development Tool";
  const std::string tempDir_ = root_ / "Temp";
  const std::string programData_ = root_ / "ProgramData";
  const std::string public_ = root_ / "Public";

 private:
  HWND window_ = nullptr;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::vector<PostedMessage> posted_;
  std::vector<std::pair<std::string, int>> reports_;
  std::string protectedRoot_;
  std::vector<std::string> temporaryBefore_;
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// The uninstall entry of the product, read back from the 64-bit view; removed by deleteEntry.
struct RegistryValue {
  DWORD type = 0;
  std::string text;
  DWORD number = 0;
};
std::optional<RegistryValue> readUninstallValue(const std::string& name);
void deleteUninstallEntry();

// Every file below `dir` (relative path to content) and every folder (relative path with a
// trailing "\\" to "<dir>"), with "<read-only>" added for read-only files: equal snapshots mean
// byte-identical trees.
std::map<std::string, std::string> snapshotTree(const std::string& dir);
// The entries of the folder that holds `dir`, without `dir` itself: what a run left beside it.
std::vector<std::string> entriesBeside(const std::string& dir);
// Every value of the uninstall entry by name; empty when there is no entry.
std::map<std::string, RegistryValue> uninstallEntry();
bool operator==(const RegistryValue& a, const RegistryValue& b);

// A shortcut loaded back through the shell's link object.
struct ShortcutInfo {
  std::string target, workingDir, description, iconPath;
  int iconIndex = -1;
};
std::optional<ShortcutInfo> loadShortcut(const std::string& path);

}  // namespace torvanel::testing
