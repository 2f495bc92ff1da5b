#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/core/result.h"

namespace torvanel::launcher {

struct desktopStart {
  std::string Program;           // runtime\bin\javaw.exe
  std::vector<std::string> Args;  // after the program name
  std::string WorkingDirectory;  // the install directory
  std::string LogFile;           // desktop.log: standard output and error, appended
  std::string Header;            // written to the log before the start
};

// Opens the log for appending, writes the header (a failed write is ignored) and starts the
// program without a console, in its own process group, with the null device as standard input.
// The launcher's log handle is closed afterwards either way; the process is never waited for.
// Errors: the failed open as it is; a failed start as "start <program>: <system message>",
// flagged by `startFailed` so the caller can put its own text in front.
struct desktopStartError {
  Error Cause;
  bool StartFailed = false;
};
std::optional<desktopStartError> startDesktop(const desktopStart& start);

}  // namespace torvanel::launcher
