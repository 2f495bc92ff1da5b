/*
 * Decides the uninstaller's mode and the cleanup copy's command line, and judges paths, without
 * touching Windows. cleanupArguments writes and readCleanupRequest reads the same five arguments
 * in the same order. mayRemoveDataDirectory and isUninstallersCleanupCopy gate what the cleanup
 * copy may delete. waitForPid gets its process check and its pause as functions.
 */
#include "uninstaller/uninstall_command.h"

#include <charconv>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/product.h"

namespace torvanel::uninstaller {
namespace {

// A process that never ends costs 11 checks and 11 pauses, 1.1 s.
constexpr int kMaxPidChecks = 11;
constexpr std::chrono::milliseconds kPidCheckInterval{100};

// Writing and recognising the copy both use this name, so the two stay in step.
std::string temporaryCopyName(std::uint32_t pid) {
  return "olvex-TorvanelDevelopmentTool-Uninstall-" + std::to_string(pid) + ".exe";
}

}  // namespace

bool isCleanupMode(const std::vector<std::string>& args) { return !args.empty() && args[0] == kCleanupFlag; }

bool isQuiet(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == kQuietFlag) return true;
  }
  return false;
}

std::optional<CleanupRequest> readCleanupRequest(const std::vector<std::string>& args) {
  // The flag and three values at least: {"--cleanup", dir, dir} gives nothing.
  if (!isCleanupMode(args) || args.size() < 4) return std::nullopt;
  CleanupRequest request;
  request.installDir = args[1];
  request.dataDir = args[2];
  // Only exactly "1" deletes data; "true" or "yes" keeps it.
  request.deleteData = args[3] == "1";
  // A missing id gives 0: nothing is waited for and isUninstallersCleanupCopy refuses.
  request.pid = args.size() > 4 ? parseProcessId(args[4]) : 0;
  return request;
}

std::uint32_t parseProcessId(std::string_view text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  // Trailing bytes count as failure too: "12a" stops after "12" and gives 0.
  if (error != std::errc() || stop != end) return 0;
  return value;
}

std::vector<std::string> cleanupArguments(const CleanupRequest& request) {
  return {std::string(kCleanupFlag), request.installDir, request.dataDir, request.deleteData ? "1" : "0",
          std::to_string(request.pid)};
}

std::string dataDirectory(std::string_view localAppData) {
  if (localAppData.empty()) return {};
  return joinPath(localAppData, product::kDataDirMaker, product::kDataDirName);
}

bool mayRemoveDataDirectory(std::string_view dataDir) {
  if (!isAbsolutePath(dataDir)) return false;
  const std::string clean = cleanPath(dataDir);
  const std::string parent = parentPath(clean);
  // The last test demands that going up from the maker folder still changes the path.
  return baseName(clean) == product::kDataDirName && baseName(parent) == product::kDataDirMaker &&
         parentPath(parent) != parent;
}

bool isAbsolutePath(std::string_view path) {
  const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // "C:foo", without a separator, depends on the drive's working directory and fails here.
  if (path.size() >= 3 && isLetter(path[0]) && path[1] == ':' && isPathSeparator(path[2])) return true;
  // A UNC path names a server and a share before anything else.
  if (path.size() >= 5 && isPathSeparator(path[0]) && isPathSeparator(path[1])) {
    // The server name ends at the next separator; a share name must follow it: "\\srv\sh" passes,
    // "\\srv\" and "\\\x" do not.
    const std::size_t server = path.find_first_of("\\/", 2);
    return server != std::string_view::npos && server > 2 && server + 1 < path.size() &&
           !isPathSeparator(path[server + 1]);
  }
  return false;
}

std::string temporaryCopyPath(std::string_view folder, std::uint32_t pid) {
  return joinPath(folder, temporaryCopyName(pid));
}

bool isUninstallersCleanupCopy(std::string_view selfPath, std::string_view protectedRoot,
                               const CleanupRequest& request) {
  if (request.pid == 0 || !isAbsolutePath(selfPath) || !isAbsolutePath(protectedRoot)) return false;
  const std::string self = cleanPath(selfPath);
  const std::string folder = parentPath(self);
  const std::string folderName = baseName(folder);
  const std::string_view prefix = kCleanupFolderPrefix;
  // Every comparison ignores ASCII case; the folder needs at least one character after the prefix
  // and must sit directly below protectedRoot.
  return equalsIgnoringAsciiCase(baseName(self), temporaryCopyName(request.pid)) &&
         folderName.size() > prefix.size() &&
         equalsIgnoringAsciiCase(std::string_view(folderName).substr(0, prefix.size()), prefix) &&
         equalsIgnoringAsciiCase(parentPath(folder), cleanPath(protectedRoot));
}

int waitForPid(std::uint32_t pid, const std::function<bool(std::uint32_t)>& stillRunning,
               const std::function<void(std::chrono::milliseconds)>& sleep) {
  int checks = 0;
  // No call to stillRunning at all for id 0.
  if (pid == 0) return checks;
  while (checks < kMaxPidChecks) {
    ++checks;
    // Stops at the first check that finds it gone: gone at the third check gives 3 checks and 2
    // pauses.
    if (!stillRunning(pid)) break;
    sleep(kPidCheckInterval);
  }
  return checks;
}

}  // namespace torvanel::uninstaller
