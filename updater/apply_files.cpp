#include <windows.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/file_tree.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/protected_folder.h"
#include "updater/messages.h"
#include "updater/system_steps.h"
#include "updater/update_command.h"
#include "updater/update_steps.h"

namespace torvanel::updater {
namespace {

constexpr int kAttempts = 8;
constexpr std::chrono::milliseconds kRetryStep{250};

// Runs `step` up to eight times, pausing 250 ms times the attempt after each failure (after the
// last one too): a file that the application or a scanner still holds open is usually free a
// moment later. The last failure when none succeeded.
template <typename Step>
Status withRetries(Step step) {
  Status last;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    last = step();
    if (last) return last;
    std::this_thread::sleep_for(kRetryStep * attempt);
  }
  return last;
}

// True when both files can be read and hold the same bytes. Opened with every sharing mode, so
// that a program that holds the file open for reading or writing does not hide its content.
bool sameContent(const std::string& a, const std::string& b) {
  auto open = [](const std::string& path) {
    return win::UniqueFile(::CreateFileW(wptr(path).get(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  };
  win::UniqueFile first = open(a);
  win::UniqueFile second = open(b);
  if (!first || !second) return false;
  constexpr DWORD kChunk = 64 * 1024;
  auto left = std::make_unique<char[]>(kChunk);
  auto right = std::make_unique<char[]>(kChunk);
  for (;;) {
    DWORD gotLeft = 0;
    DWORD gotRight = 0;
    if (!::ReadFile(first.get(), left.get(), kChunk, &gotLeft, nullptr)) return false;
    // Reads of a local file fill the buffer up to its end, so equal files give equal counts.
    if (!::ReadFile(second.get(), right.get(), kChunk, &gotRight, nullptr)) return false;
    if (gotLeft != gotRight || std::memcmp(left.get(), right.get(), gotLeft) != 0) return false;
    if (gotLeft == 0) return true;
  }
}

// What has been done to the install folder, so that it can be undone in reverse.
class AppliedFiles {
 public:
  AppliedFiles(std::string_view installDir, std::string_view backupDir) : installDir_(installDir), backupDir_(backupDir) {}

  void backedUp(const std::string& member) { backedUp_.insert(member); }
  void applying(const std::string& member) { applied_.push_back(member); }
  // The copy got the target open: from here on its old content may be gone.
  void opened(const std::string& member) { opened_.insert(member); }

  // Undoes the applied files, newest first, each with the retries of the forward copy. A file
  // that was never opened, or that holds its backup's bytes, needs nothing. Returns the members
  // that are still not as before, in the order they were applied.
  std::vector<std::string> rollBack() const {
    std::vector<std::string> left;
    for (auto it = applied_.rbegin(); it != applied_.rend(); ++it) {
      if (!restore(*it)) left.insert(left.begin(), *it);
    }
    return left;
  }

 private:
  bool restore(const std::string& member) const {
    if (!opened_.contains(member)) return true;
    const std::string target = joinPath(installDir_, member);
    if (!backedUp_.contains(member)) {
      return withRetries([&]() -> Status {
               Status removed = win::removeFile(target);
               if (!removed && removed.error().systemCode() == ERROR_FILE_NOT_FOUND) return {};
               return removed;
             })
          .ok();
    }
    const std::string backup = joinPath(backupDir_, member);
    if (sameContent(backup, target)) return true;
    return withRetries([&] { return win::copyFile(backup, target, win::CopyFlavour::Updater); }).ok();
  }

  std::string installDir_;
  std::string backupDir_;
  std::set<std::string> backedUp_;
  std::set<std::string> opened_;
  std::vector<std::string> applied_;
};

bool existsAsFile(const std::string& path) {
  Result<win::FileInfo> info = win::fileStatus(path);
  return info && !info->isDirectory;
}

std::string joined(const std::vector<std::string>& members) {
  std::string list;
  for (const std::string& member : members) {
    if (!list.empty()) list += ", ";
    list += member;
  }
  return list;
}

}  // namespace

Status applyFiles(std::string_view staging, std::string_view installDir, const std::vector<std::string>& members) {
  Result<std::string> backupDir = win::makeProtectedFolder(kBackupFolderPrefix);
  if (!backupDir) return backupDir.error();

  AppliedFiles done(installDir, *backupDir);
  // The backup goes only with a complete apply or a complete rollback: while a file is not as
  // before, its backup is the only copy of the old content.
  auto undo = [&](Error cause) -> Status {
    const std::vector<std::string> left = done.rollBack();
    if (!left.empty()) {
      return Error::wrap(std::string(text::kRollbackIncomplete) + joined(left) + std::string(text::kBackupKeptIn) +
                             *backupDir + ")",
                         std::move(cause));
    }
    (void)win::removeTree(*backupDir);
    return cause;
  };

  for (const std::string& member : members) {
    if (member == "update-package.json") continue;
    const std::string source = joinPath(staging, member);
    const std::string target = joinPath(installDir, member);
    if (existsAsFile(target)) {
      done.backedUp(member);
      if (Status saved = win::copyFile(target, joinPath(*backupDir, member), win::CopyFlavour::Updater); !saved) {
        return undo(Error::wrap(std::string(text::kBackupFailed) + member + ")", saved.error()));
      }
    }
    done.applying(member);
    const Status copied = withRetries([&] {
      bool opened = false;
      Status attempt = win::copyFile(source, target, win::CopyFlavour::Updater, opened);
      if (opened) done.opened(member);
      return attempt;
    });
    if (!copied) return undo(Error::wrap(std::string(text::kReplaceFailed) + member + ")", copied.error()));
  }
  (void)win::removeTree(*backupDir);
  return {};
}

}  // namespace torvanel::updater
