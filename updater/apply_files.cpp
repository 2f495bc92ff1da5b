#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "common/core/path.h"
#include "common/win/file_tree.h"
#include "common/win/files.h"
#include "common/win/protected_folder.h"
#include "updater/messages.h"
#include "updater/system_steps.h"
#include "updater/update_command.h"
#include "updater/update_steps.h"

namespace torvanel::updater {
namespace {

constexpr int kCopyAttempts = 8;
constexpr std::chrono::milliseconds kRetryStep{250};

// What has been done to the install folder, so that it can be undone in reverse.
class AppliedFiles {
 public:
  AppliedFiles(std::string_view installDir, std::string_view backupDir) : installDir_(installDir), backupDir_(backupDir) {}

  void backedUp(const std::string& member) { backedUp_.insert(member); }
  void applying(const std::string& member) { applied_.push_back(member); }

  // Each step is tried once; folders made for new files stay.
  void rollBack() const {
    for (auto it = applied_.rbegin(); it != applied_.rend(); ++it) {
      const std::string target = joinPath(installDir_, *it);
      if (backedUp_.contains(*it)) {
        (void)win::copyFile(joinPath(backupDir_, *it), target, win::CopyFlavour::Updater);
      } else {
        (void)win::removeFile(target);
      }
    }
  }

 private:
  std::string installDir_;
  std::string backupDir_;
  std::set<std::string> backedUp_;
  std::vector<std::string> applied_;
};

Status copyWithRetries(const std::string& source, const std::string& target) {
  Status last;
  for (int attempt = 1; attempt <= kCopyAttempts; ++attempt) {
    last = win::copyFile(source, target, win::CopyFlavour::Updater);
    if (last) return last;
    // A file the application or a scanner still holds open is usually free a moment later.
    std::this_thread::sleep_for(kRetryStep * attempt);
  }
  return last;
}

bool existsAsFile(const std::string& path) {
  Result<win::FileInfo> info = win::fileStatus(path);
  return info && !info->isDirectory;
}

}  // namespace

Status applyFiles(std::string_view staging, std::string_view installDir, const std::vector<std::string>& members) {
  Result<std::string> backupDir = win::makeProtectedFolder(kBackupFolderPrefix);
  if (!backupDir) return backupDir.error();
  struct RemoveBackup {
    std::string path;
    ~RemoveBackup() { (void)win::removeTree(path); }
  } removeBackup{*backupDir};

  AppliedFiles done(installDir, *backupDir);
  for (const std::string& member : members) {
    if (member == "update-package.json") continue;
    const std::string source = joinPath(staging, member);
    const std::string target = joinPath(installDir, member);
    if (existsAsFile(target)) {
      done.backedUp(member);
      if (Status saved = win::copyFile(target, joinPath(*backupDir, member), win::CopyFlavour::Updater); !saved) {
        done.rollBack();
        return Error::wrap(std::string(text::kBackupFailed) + member + ")", saved.error());
      }
    }
    // From here on this file counts as changed: the rollback restores or removes it.
    done.applying(member);
    if (Status copied = copyWithRetries(source, target); !copied) {
      done.rollBack();
      return Error::wrap(std::string(text::kReplaceFailed) + member + ")", copied.error());
    }
  }
  return {};
}

}  // namespace torvanel::updater
