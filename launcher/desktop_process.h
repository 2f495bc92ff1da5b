#pragma once

#include <string>
#include <vector>

#include "common/core/result.h"

namespace torvanel::launcher {

struct DesktopStart {
  std::string program;            // runtime\bin\javaw.exe
  std::vector<std::string> args;  // after the program name
  std::string workingDirectory;   // the install directory
  std::string logFile;            // desktop.log: standard output and error, appended
  std::string header;             // written to the log before the start
};

// Opens the log for appending, writes the header (a failed write is ignored) and starts the
// program without a console, in its own process group, with the null device as standard input.
// The child inherits the null device and the log and nothing else. The launcher's log handle
// is closed afterwards either way; the process is never waited for.
// Errors: a failed open as it is; a start that fails (the inherited handles included) as the
// message "Java-Anwendung konnte nicht gestartet werden:\r\nstart <program>: <system message>".
Status startDesktop(const DesktopStart& start);

}  // namespace torvanel::launcher
