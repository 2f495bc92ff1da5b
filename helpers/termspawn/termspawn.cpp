#include "helpers/termspawn/termspawn.h"

#include <windows.h>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/std_stream.h"
#include "common/win/system_error.h"
#include "helpers/termspawn/messages.h"
#include "helpers/termspawn/terminal_command.h"

namespace torvanel::termspawn {
namespace {

// Resolved against the current directory without touching the file system; an empty argument
// stands for the current directory itself.
Result<std::string> absolutePath(const std::string& path) {
  const WideText relative = wptr(path.empty() ? "." : path);
  if (relative.get() == nullptr) return win::systemError(ERROR_INVALID_NAME);
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetFullPathNameW(relative.get(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) {
      const DWORD code = ::GetLastError();
      return win::systemError(code != ERROR_SUCCESS ? code : ERROR_INVALID_NAME);
    }
    if (length < buffer.size()) return cleanPath(fromWide(buffer.data(), length));
    buffer.resize(length);
  }
}

// Starts cmd.exe in a console of its own. No standard handles are set and none are
// inherited, so the interpreter is bound to its new console for typing: not to the null
// device, and not to our caller's pipes, which it would otherwise hold open for as long as
// the window stays.
Status startInterpreter(const std::string& interpreter, const std::string& scriptPath) {
  std::wstring commandLine = toWide(interpreterCommandLine(interpreter, scriptPath));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(wptr(interpreter).get(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                        nullptr, &startup, &process)) {
    return Error::wrap(kStartFailed, win::lastError());
  }
  const bool threadReleased = ::CloseHandle(process.hThread) != 0;
  const DWORD threadCode = ::GetLastError();
  if (!::CloseHandle(process.hProcess)) return win::lastError();
  if (!threadReleased) return win::systemError(threadCode);
  return {};
}

}  // namespace

Status startTerminal(const std::vector<std::string>& args) {
  Result<std::string> argument = scriptArgument(args);
  if (!argument) return argument.error();

  Result<std::string> script = absolutePath(*argument);
  if (!script) return script.error();
  if (!isScriptName(baseName(*script))) return Error(std::string(kScriptNotAllowed));

  Result<win::FileInfo> scriptStatus = win::fileStatus(*script);
  if (!scriptStatus) return scriptStatus.error();
  if (!scriptStatus->isRegularFile) return Error(std::string(kScriptInvalid));

  const std::string interpreter = interpreterPath(win::environmentVariable("SystemRoot"));
  if (Result<win::FileInfo> found = win::fileStatus(interpreter); !found) {
    return Error::wrap(kInterpreterNotFound, found.error());
  }
  return startInterpreter(interpreter, *script);
}

int runTermspawn(const std::vector<std::string>& args) {
  if (Status started = startTerminal(args); !started) {
    win::writeStandardStream(STD_ERROR_HANDLE, started.error().message() + "\n");
    return 1;
  }
  win::writeStandardStream(STD_OUTPUT_HANDLE, std::string(kStarted) + "\n");
  return 0;
}

}  // namespace torvanel::termspawn
