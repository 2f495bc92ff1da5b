/*
 * Parses the updater's flags and builds the argument lists for its two follow-up starts. The
 * worker copy gets --worker, while the elevated start leaves it out, so that instance runs launch
 * mode again. runsFromInstallFolder compares the running path with the updater's path inside the
 * install folder.
 */
#include "updater/update_command.h"

#include <optional>

#include "common/core/command_line.h"
#include "common/core/path.h"
#include "common/core/text.h"
#include "common/product.h"

namespace torvanel::updater {
namespace {

std::optional<std::string> valueOf(const std::vector<std::string>& args, std::string_view flag) {
  // The loop stops one short of the end, so a flag in last place has no value. A value is taken as
  // it stands: "--install-dir --restart" makes "--restart" the folder, and hasFlag sets restart as
  // well.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) return args[i + 1];
  }
  return std::nullopt;
}

bool hasFlag(const std::vector<std::string>& args, std::string_view flag) {
  for (const std::string& arg : args) {
    if (arg == flag) return true;
  }
  return false;
}

}  // namespace

std::string defaultManifestUrl(std::string_view updateHost) {
  return "https://" + std::string(updateHost) + "/update.json";
}

Arguments readArguments(const std::vector<std::string>& args, std::string_view updateHost) {
  Arguments read;
  read.installDir = valueOf(args, "--install-dir").value_or("");
  // The default URL is built even when the flag is given.
  read.manifestUrl = valueOf(args, "--manifest-url").value_or(defaultManifestUrl(updateHost));
  read.restart = hasFlag(args, "--restart");
  read.worker = hasFlag(args, "--worker");
  return read;
}

std::vector<std::string> workerArguments(std::string_view installDir, std::string_view manifestUrl, bool restart) {
  std::vector<std::string> args{"--worker", "--install-dir", std::string(installDir), "--manifest-url",
                                std::string(manifestUrl)};
  if (restart) args.emplace_back("--restart");
  return args;
}

ShellStart elevatedLaunch(std::string_view executablePath, std::string_view installDir, std::string_view manifestUrl,
                          bool restart) {
  std::vector<std::string> args{"--install-dir", std::string(installDir), "--manifest-url", std::string(manifestUrl)};
  if (restart) args.emplace_back("--restart");
  return {std::string(executablePath), buildCommandLine(args)};
}

bool runsFromInstallFolder(std::string_view executablePath, std::string_view installDir) {
  // Both paths are cleaned and compared without regard to ASCII letter case, so a different
  // spelling of case does not hide a match.
  return equalsIgnoringAsciiCase(cleanPath(executablePath),
                                 cleanPath(joinPath(cleanPath(installDir), product::kUpdaterFileName)));
}

}  // namespace torvanel::updater
