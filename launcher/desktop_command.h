#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the launcher decides, free of Windows calls: the status answer it accepts, the class
// path, the desktop application's arguments and the header block of the desktop log.
namespace torvanel::launcher {

// Where the local server tells its status: GET on 127.0.0.1:32191 (the product constants).
std::string statusUrl();

// The answer of GET /api/status.
struct StatusRecord {
  bool ok = false;
  std::string version;
};

// Decodes a status body: a JSON object whose keys match "ok" (boolean) and "appServerVersion"
// (string) without regard to case; other keys are ignored. Anything else gives nullopt.
std::optional<StatusRecord> decodeStatus(std::string_view body);

// The status counts only when it says ready.
bool isReady(const std::optional<StatusRecord>& status);
// Ready and of exactly this release.
bool isThisVersion(const std::optional<StatusRecord>& status);

enum class StartMode { NewInstance, Join };

// The runtime jar, then lib\* of the install directory, then each cached JCEF jar; ";" between.
std::string buildClassPath(std::string_view installDir, const std::vector<std::string>& jcefJars);

// Which entries of the JCEF cache go on the class path: names matching "*.jar" (case-sensitive)
// with a size above 0, in ascending byte order.
struct CacheEntry {
  std::string name;
  bool readable = false;  // a status query succeeded
  unsigned long long size = 0;
};
std::vector<std::string> selectJcefJars(std::string_view cacheDir, std::vector<CacheEntry> entries);

std::vector<std::string> desktopArguments(std::string_view classPath, StartMode mode, std::string_view dataDir);

std::string headerBlock(std::string_view javaw, std::string_view runtimeJar, std::string_view jcefDir,
                        std::string_view classPath);

}  // namespace torvanel::launcher
