/*
 * Thin Windows wrappers used by the updater: resolving a path, starting a process without waiting,
 * restarting the launcher and asking for elevation. It also reads a file up to a size limit and
 * marks the running executable for deletion at reboot. Failures come back as a Status or Result
 * that carries the Windows error, except from scheduleSelfDelete, which returns nothing.
 */
#include "updater/system_steps.h"

#include <windows.h>
#include <shellapi.h>

#include <random>

#include "common/core/command_line.h"
#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/launch_as_user.h"
#include "common/win/system_error.h"
#include "updater/messages.h"

namespace torvanel::updater {

Result<std::string> absolutePath(std::string_view path) {
  const WideText wide(path);
  // Called without a buffer, GetFullPathNameW returns the size needed including the terminator.
  // The second call returns the length without it, so a value at or above `needed` means the
  // result grew between the calls. For example, needed 12 normally gives length 11.
  const DWORD needed = ::GetFullPathNameW(wide.get(), 0, nullptr, nullptr);
  if (needed == 0) return win::lastError();
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.get(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return win::lastError();
  return fromWide(full.data(), length);
}

Status startProcess(const std::string& program, const std::vector<std::string>& args, std::string_view currentFolder) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  // The program goes first as the child's own argv[0]. CreateProcessW may write into the command
  // line, so it must be a mutable copy.
  std::wstring commandLine = toWide(buildCommandLine(all));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const WideText folder(currentFolder);
  // Passing the program as the application name runs exactly that file, without searching for it.
  if (!::CreateProcessW(wptr(program).get(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        currentFolder.empty() ? nullptr : folder.get(), &startup, &info)) {
    return win::lastError();
  }
  win::UniqueHandle thread(info.hThread);
  win::UniqueHandle process(info.hProcess);
  // Both handles are closed without waiting. The process handle is released so that a failing
  // CloseHandle can be reported, while the thread handle closes in its destructor.
  if (!::CloseHandle(process.release())) return win::lastError();
  return {};
}

Status restartLauncher(const std::string& launcherPath) {
  // The shell opens asynchronously and reports nothing about a missing program: ask first, so a
  // launcher that is not there still fails the restart, whichever way it would have started.
  if (::GetFileAttributesW(wptr(launcherPath).get()) == INVALID_FILE_ATTRIBUTES) return win::lastError();
  // The shell path returns false where no shell window exists, and only then does this process
  // start the launcher itself.
  if (win::openThroughDesktopShell(launcherPath)) return {};
  return startProcess(launcherPath, {});
}

Status startElevated(const ShellStart& start) {
  const auto code = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"runas", wptr(start.file).get(),
                                                              wptr(start.parameters).get(), nullptr, SW_SHOWNORMAL));
  // The error is read right away, before any other call can change it.
  const DWORD lastCode = ::GetLastError();
  // ShellExecuteW signals success with a value above 32; smaller values are error codes and are
  // added to the message.
  if (code > 32) return {};
  return Error(std::string(text::kElevationFailed) + std::to_string(code) + "): " + win::systemMessage(lastCode),
               lastCode);
}

Result<std::string> readSmallFile(std::string_view path, std::size_t limit) {
  win::UniqueFile file(::CreateFileW(wptr(path).get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return win::fileError("open", path, ::GetLastError());
  std::string content;
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      return win::fileError("read", path, ::GetLastError());
    }
    // A read that returns zero bytes marks the end of the file.
    if (got == 0) return content;
    // The limit is checked before appending, so a file of exactly `limit` bytes is read in full.
    // With a limit of 1000, a 1200-byte file is refused on its first chunk.
    if (content.size() + got > limit) return win::fileError("read", path, ERROR_FILE_TOO_LARGE);
    content.append(buffer, got);
  }
}

void scheduleSelfDelete() {
  Result<std::string> self = win::executablePath();
  // Without its own path nothing is scheduled, and the result of the request is not reported
  // either.
  if (!self) return;
  ::MoveFileExW(wptr(*self).get(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace torvanel::updater
