/*
 * Starts the desktop program detached. It opens the null device and the log file as inheritable
 * handles, appends the header to the log, limits inheritance to those two handles and creates the
 * process with them as its standard streams. The launcher closes its own log handle right after
 * CreateProcessW, whether or not the start worked, and releases the process and thread handles
 * without waiting.
 */
#include "launcher/desktop_process.h"

#include <windows.h>

#include "common/core/command_line.h"
#include "common/core/text.h"
#include "common/win/handles.h"
#include "common/win/inherited_handles.h"
#include "common/win/system_error.h"
#include "launcher/messages.h"

namespace torvanel::launcher {
namespace {

// The child gets no console window and a process group of its own, so Ctrl+C events sent to the
// launcher's group do not reach it.
constexpr DWORD kCreationFlags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;  // 0x08000200

Error startFailure(const std::string& program, DWORD code) {
  // The cause keeps its system code, so the wrapped error carries that code along with the longer
  // message.
  const Error cause = win::fileError("start", program, code);
  return Error(messages::startFailed(cause.message()), cause.systemCode());
}

}  // namespace

Status startDesktop(const DesktopStart& start) {
  // Both handles are made inheritable; the attribute list below still decides which ones the child
  // actually receives.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  win::UniqueFile input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                       OPEN_EXISTING, 0, nullptr));
  if (!input) return win::fileError("open", "NUL", ::GetLastError());

  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write of launcher and application lands at the end.
  win::UniqueFile log(::CreateFileW(wptr(start.logFile).get(), FILE_APPEND_DATA | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log) return win::fileError("open", start.logFile, ::GetLastError());
  DWORD written = 0;
  (void)::WriteFile(log.get(), start.header.data(), static_cast<DWORD>(start.header.size()), &written, nullptr);

  // Without the list the child would inherit every inheritable handle of the launcher; a start
  // that cannot limit them does not happen.
  Result<win::InheritedHandles> inherited = win::InheritedHandles::create({input.get(), log.get()});
  if (!inherited) return startFailure(start.program, inherited.error().systemCode());

  std::vector<std::string> all{start.program};
  all.insert(all.end(), start.args.begin(), start.args.end());
  std::wstring commandLine = toWide(buildCommandLine(all));

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  // STARTF_USESTDHANDLES makes the child use the three handles below. Output and error share the
  // single log handle.
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = input.get();
  si.StartupInfo.hStdOutput = log.get();
  si.StartupInfo.hStdError = log.get();
  si.lpAttributeList = inherited->get();

  PROCESS_INFORMATION pi{};
  // bInheritHandles must be TRUE for the handle list in the attribute list to take effect.
  const BOOL started = ::CreateProcessW(wptr(start.program).get(), commandLine.data(), nullptr, nullptr, TRUE,
                                        kCreationFlags | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                        wptr(start.workingDirectory).get(), &si.StartupInfo, &pi);
  // The code is read before log.reset(), whose close could overwrite the thread's last error.
  const DWORD code = ::GetLastError();
  log.reset();
  if (!started) return startFailure(start.program, code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return {};
}

}  // namespace torvanel::launcher
