/*
 * Launcher decisions with no Windows calls. It parses the local server's status JSON and judges
 * readiness and version. It builds the class path from the runtime jar, lib\* and the filtered
 * cache jars, sets the arguments for joining or starting a new instance, and formats the log
 * header. Callers supply the directory listings and the response body, so every function here
 * depends only on its inputs.
 */
#include "launcher/desktop_command.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/product.h"

namespace torvanel::launcher {

std::string statusUrl() {
  return "http://" + std::string(product::kLocalServerHost) + ":" + std::to_string(product::kLocalServerPort) +
         "/api/status";
}

std::optional<StatusRecord> decodeStatus(std::string_view body) {
  // With exceptions disabled, malformed input gives a discarded value instead of throwing.
  // ordered_json keeps keys in document order, which the loop below relies on.
  const auto json = nlohmann::ordered_json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  StatusRecord record;
  // Later keys win, as with any case-insensitive match of repeated keys.
  for (const auto& [key, value] : json.items()) {
    if (equalsIgnoringAsciiCase(key, "ok")) {
      // A null value leaves the default in place, so {"ok":null} reads as not ready. Any other
      // non-boolean value rejects the whole body.
      if (value.is_null()) continue;
      if (!value.is_boolean()) return std::nullopt;
      record.ok = value.get<bool>();
    } else if (equalsIgnoringAsciiCase(key, "appServerVersion")) {
      if (value.is_null()) continue;
      if (!value.is_string()) return std::nullopt;
      record.version = value.get<std::string>();
    }
  }
  return record;
}

// nullopt, meaning no answer or an unusable body, counts as not ready.
bool isReady(const std::optional<StatusRecord>& status) { return status && status->ok; }

bool isThisVersion(const std::optional<StatusRecord>& status) {
  // The version must match exactly, letter case included, unlike the key names.
  return isReady(status) && status->version == product::kVersion;
}

std::string buildClassPath(std::string_view installDir, const std::vector<std::string>& jcefJars) {
  std::string classPath = joinPath(installDir, product::kRuntimeJar);
  classPath += ';';
  // With no cached jars the result has exactly two entries, the runtime jar and lib\*.
  classPath += joinPath(installDir, "lib", "*");
  for (const std::string& jar : jcefJars) {
    classPath += ';';
    classPath += jar;
  }
  return classPath;
}

std::vector<std::string> selectJcefJars(std::string_view cacheDir, std::vector<CacheEntry> entries) {
  // std::string comparison orders by bytes, so "B.jar" comes before "a.jar" whatever order the
  // listing gave.
  std::sort(entries.begin(), entries.end(), [](const CacheEntry& a, const CacheEntry& b) { return a.name < b.name; });
  std::vector<std::string> jars;
  for (const CacheEntry& entry : entries) {
    // The pattern match is case-sensitive, so a name such as "X.JAR" is left out even if the
    // listing returned it. Unreadable entries and empty files are dropped as well.
    if (!matchPattern("*.jar", entry.name) || !entry.readable || entry.size == 0) continue;
    jars.push_back(joinPath(cacheDir, entry.name));
  }
  return jars;
}

std::vector<std::string> desktopArguments(std::string_view classPath, StartMode mode, std::string_view dataDir) {
  std::vector<std::string> args{"-classpath", std::string(classPath), std::string(product::kMainClass)};
  // Joining only connects to the running instance. A new instance gets --base with the data
  // directory.
  if (mode == StartMode::Join) {
    args.emplace_back("--connect");
  } else {
    args.emplace_back("--base");
    args.emplace_back(dataDir);
  }
  return args;
}

std::string headerBlock(std::string_view javaw, std::string_view runtimeJar, std::string_view jcefDir,
                        std::string_view classPath) {
  // The count is semicolons plus one, for example 2 for "a;b".
  const auto entries = std::count(classPath.begin(), classPath.end(), ';') + 1;
  // The leading newline keeps the block apart from whatever the appended log already holds.
  std::string block = "\n--- ";
  block += product::kDisplayName;
  block += ' ';
  block += product::kVersion;
  block += " ---\nJava: ";
  block += javaw;
  block += "\nServer: ";
  block += runtimeJar;
  block += "\nJCEF cached: ";
  block += jcefDir;
  block += "\nClasspath-Entries: ";
  block += std::to_string(entries);
  block += '\n';
  return block;
}

}  // namespace torvanel::launcher
