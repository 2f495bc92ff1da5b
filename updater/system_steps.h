#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/core/result.h"
#include "updater/update_command.h"

// Small Windows edges of the updater.
namespace torvanel::updater {

// `path` made absolute against the current folder.
Result<std::string> absolutePath(std::string_view path);

// Starts `program` with `args` (each read back unchanged by the child) and does not wait; in
// `currentFolder` when one is given, else in this process's current folder.
Status startProcess(const std::string& program, const std::vector<std::string>& args,
                    std::string_view currentFolder = {});

// Starts the launcher after an update as the signed-in user, through the desktop shell; only where
// no shell window exists (a bare session) does the worker start it itself, with its own rights.
Status restartLauncher(const std::string& launcherPath);

// Asks Windows to start `start.file` with administrator rights (verb "runas"); Windows shows
// its consent prompt naming that file.
Status startElevated(const ShellStart& start);

// Reads a whole file of at most `limit` bytes.
Result<std::string> readSmallFile(std::string_view path, std::size_t limit);

// Has Windows delete the running program file at its next restart.
void scheduleSelfDelete();

}  // namespace torvanel::updater
