#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/core/result.h"

namespace torvanel::setup {

// The whole installation, run once on the install thread: from stopping a running instance to
// the uninstall entry. It reports through setInstallProgress and ends with exactly one
// completion message (failInstall or the success post); it never throws.
void installProduct(const std::string& installDir, bool desktopShortcut);

// Where the program files come from: the archive embedded in the setup program.
using PayloadSource = std::function<Result<std::span<const std::uint8_t>>()>;

// What one run owns and how it ends.
class InstallRun {
 public:
  // `action` runs when the run ends, after its completion message (latest first); what it
  // does or fails to do never changes the outcome that was reported.
  void atEnd(std::function<void()> action);
  // Post the completion message; a run reports its end once, whatever follows.
  void succeed();
  void fail(const Error& error);
  bool completed() const { return completed_; }
  // Runs the end actions now, each at most once.
  void finish();

 private:
  std::vector<std::function<void()>> atEnd_;
  bool completed_ = false;
};

// Runs the steps of one installation and reports their failure through failInstall. A fault
// that escapes them (an exception of any kind from a library or from the runtime) still ends
// the run with exactly one completion message, "unerwarteter Fehler: %v", and the end actions
// (the temporary folder's removal) run on every way out.
void runGuarded(const std::function<Status(InstallRun&)>& body);

// The steps of installProduct with the program files from `payload`.
Status runInstallSteps(InstallRun& run, const std::string& installDir, bool desktopShortcut,
                       const PayloadSource& payload);

// The text that refuses to install into a folder that holds other data.
std::string foreignFolderMessage(const std::string& installDir);

}  // namespace torvanel::setup
