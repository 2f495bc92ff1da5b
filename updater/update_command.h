#pragma once

#include <string>
#include <string_view>
#include <vector>

// How the updater reads its command line and builds its worker's, free of Windows calls.
namespace torvanel::updater {

inline constexpr std::string_view kWorkerFolderPrefix = "TorvanelAppServer-updater-worker-";
inline constexpr std::string_view kWorkerFileName = "TorvanelDevelopmentToolUpdater-worker.exe";
inline constexpr std::string_view kUpdateFolderPrefix = "TorvanelDevelopmentTool-update-";
inline constexpr std::string_view kBackupFolderPrefix = "TorvanelDevelopmentTool-backup-";

struct Arguments {
  std::string installDir;  // empty: not given
  std::string manifestUrl;
  bool restart = false;
  bool worker = false;
};

// "https://" + host + "/update.json".
std::string defaultManifestUrl(std::string_view updateHost);

// Flags anywhere and in any order; a value is the argument right after its flag, the first
// flag with a value counts, and a flag in last place has none. Anything else is ignored.
Arguments readArguments(const std::vector<std::string>& args, std::string_view updateHost);

// The worker copy's arguments after its program name.
std::vector<std::string> workerArguments(std::string_view installDir, std::string_view manifestUrl, bool restart);

// A start through the shell: the program file and its parameter text.
struct ShellStart {
  std::string file;
  std::string parameters;
};

// Launch mode without administrator rights asks for them for the running updater itself, the one
// in the install folder that only administrators can change, never for a copy in a folder the user
// could change; the elevated instance runs launch mode again and makes the worker copy in a
// protected folder. `installDir` is already absolute: the elevated instance starts in a current
// folder of its own.
ShellStart elevatedLaunch(std::string_view executablePath, std::string_view installDir, std::string_view manifestUrl,
                          bool restart);

// True when the running program is the updater inside the install folder (paths cleaned,
// letter case ignored): a worker there would replace the file it runs from.
bool runsFromInstallFolder(std::string_view executablePath, std::string_view installDir);

}  // namespace torvanel::updater
