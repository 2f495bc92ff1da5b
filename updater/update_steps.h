#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/core/result.h"
#include "updater/manifest.h"

// The steps of an update that touch the machine: network, files, processes.
namespace torvanel::updater {

// GET of the manifest URL (12 s for the whole exchange, at most 1 MiB of body read), then
// every check of the manifest, the signature last.
Result<Manifest> fetchManifest(std::string_view manifestUrl);

// Streams the package into `destination` (180 s for the whole exchange); a package that
// reaches the size limit is refused.
Status downloadFile(std::string_view url, std::string_view destination);

struct ExtractedPackage {
  std::string product;
  std::string version;
  std::vector<std::string> members;  // member paths of the written files, in archive order
};

// Unpacks the allowed members into `staging`; any refused member refuses the whole package.
Result<ExtractedPackage> extractPackage(std::string_view archivePath, std::string_view staging);

// One POST to the local server; true only for a 2xx answer within 1.5 s.
bool requestShutdown(std::string_view path);
// Asks the desktop application to stop and waits up to 18 s until its status stops answering.
Status shutdownServer();

// Copies the staged members into the install folder with a backup of each file it overwrites,
// up to 8 attempts per file, and rolls the done ones back when a file cannot be backed up or
// replaced.
Status applyFiles(std::string_view staging, std::string_view installDir, const std::vector<std::string>& members);

// The whole update run of the worker copy.
Status worker(std::string_view installDir, std::string_view manifestUrl, bool restart);

// Makes the worker copy in a temporary folder and starts it, elevated where needed.
Status startDetachedWorker(std::string_view installDir, std::string_view manifestUrl, bool restart);

// The updater's entry: reads the arguments, runs the mode, shows the outcome. Always 0.
int runUpdater();

}  // namespace torvanel::updater
