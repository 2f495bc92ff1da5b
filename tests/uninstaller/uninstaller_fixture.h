#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/process.h"
#include "tests/harness/temp_dir.h"

namespace torvanel::testing {

// One answer to a message box of the uninstaller: its caption and the button, or the close box.
struct UninstallerAnswer {
  UninstallerAnswer(std::string caption, int button, std::function<void(DWORD pid)> whileShown = {})
      : caption(std::move(caption)), button(button), whileShown(std::move(whileShown)) {}
  std::string caption;
  int button = 0;  // 0: closed with the close box
  std::function<void(DWORD pid)> whileShown;  // runs before the box is answered
};

struct UninstallerOutcome {
  DWORD pid = 0;
  std::vector<std::string> texts;  // of the boxes, in order
  bool unexpectedBox = false;      // a box beyond the given answers
  bool timedOut = false;
  std::chrono::milliseconds elapsed{0};
};

// Runs an uninstaller to its end, answering its boxes in order; a box beyond the answers fails.
UninstallerOutcome runAnswering(const ProcessSpec& spec, const std::vector<UninstallerAnswer>& answers);

// Waits for the end of the cleanup copy that the uninstaller with this process id started;
// false when it did not end in time. Returns at once when there is none.
bool waitForCleanupCopy(DWORD uninstallerPid);

// The program file of the running cleanup copy of that uninstaller (suspended or not), if any.
std::optional<std::string> runningCleanupCopy(DWORD uninstallerPid);

// The file of that uninstaller's cleanup copy in a cleanup folder below Windows' own Temp
// folder; empty when there is none.
std::string cleanupCopyFile(DWORD uninstallerPid);

// Whether `path` lies directly in a cleanup folder directly below Windows' own Temp folder.
bool inCleanupFolder(const std::string& path);

// Removes the cleanup folders of earlier runs: Wine hands out process ids again, and a copy that
// waits for a restart of Windows would be taken for a new one.
void removeCleanupFolders();

// A seeded installation in a folder with a blank in its name: the built Uninstall.exe with
// program files and update-package.json, the uninstall entry (64-bit view) naming the folder,
// both shortcuts, and a data folder below a LOCALAPPDATA of its own. ProgramData, PUBLIC and
// the temporary folder are the test's own too.
class UninstallerTest : public ::testing::Test {
 protected:
  using Answer = UninstallerAnswer;
  using Outcome = UninstallerOutcome;

  void SetUp() override;
  void TearDown() override;

  // Puts everything in place again (after a run that removed it).
  void seed();
  void writeUninstallEntry(const std::string& installLocation);
  static bool uninstallEntryExists();

  // Runs the uninstaller from the installation to its end, answering its boxes in order.
  UninstallerOutcome runUninstaller(const std::vector<std::string>& args,
                                    const std::vector<UninstallerAnswer>& answers);
  ProcessSpec uninstallerSpec(const std::vector<std::string>& args) const;

  // A link for a test that must not see it followed, removed at the end; false where this system
  // cannot make one.
  bool makeTestLink(const std::string& link, const std::string& target, bool directory);


  // What the installation consists of, each checked for presence.
  bool installationPresent() const;  // every seeded program file
  bool startMenuShortcutPresent() const;
  bool desktopShortcutPresent() const;
  std::string dataDir() const;

  TempDir root_;
  const std::string installDir_ = root_ / "Torvanel Development Tool";
  const std::string uninstaller_ = installDir_ + "\\Uninstall.exe";
  std::map<std::string, std::optional<std::string>> environment_;
  const std::string localAppData_ = root_ / "App Data\\Local";
  const std::string programData_ = root_ / "ProgramData";
  const std::string public_ = root_ / "Public";
  const std::string temp_ = root_ / "Temp";
  std::vector<std::string> links_;  // removed at the end
};

// The files that Windows is asked to delete at its next start (PendingFileRenameOperations).
std::vector<std::string> pendingDeletions();

}  // namespace torvanel::testing
