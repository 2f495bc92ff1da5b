#include "uninstaller/system_steps.h"

#include <windows.h>

#include <chrono>
#include <thread>

#include "common/core/command_line.h"
#include "common/core/path.h"
#include "common/core/text.h"
#include "common/http/http_client.h"
#include "common/product.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/system_error.h"

namespace torvanel::uninstaller {
namespace {

constexpr std::chrono::milliseconds kShutdownLimit{1200};
constexpr std::chrono::milliseconds kShutdownPause{500};
// How long a child that was ended gets to let go of its file.
constexpr DWORD kEndWait = 5000;

std::string shutdownUrl() {
  return "http://" + std::string(product::kLocalServerHost) + ":" + std::to_string(product::kLocalServerPort) +
         "/api/shutdown";
}

void removeShortcutBelow(std::string_view variable, std::string_view relative) {
  const std::optional<std::string> base = win::environmentVariable(variable);
  if (!base || base->empty()) return;
  (void)win::removeFile(joinPath(*base, relative, product::kShortcutFileName));
}

}  // namespace

void stopServer() {
  http::Request request;
  request.method = "POST";
  request.url = shutdownUrl();
  request.timeLimit = kShutdownLimit;
  // The answer does not matter: the exchange ends here, its body unread.
  (void)http::Exchange::open(request);
  std::this_thread::sleep_for(kShutdownPause);
}

void deleteUninstallRegistry() {
  win::UniqueRegKey parent;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, wptr(product::kUninstallKeyParent).get(), 0, KEY_WRITE | KEY_WOW64_64KEY,
                      parent.put()) != ERROR_SUCCESS) {
    return;
  }
  ::RegDeleteTreeW(parent.get(), wptr(product::kUninstallKeyName).get());
}

void removeShortcuts() {
  removeShortcutBelow("ProgramData", "Microsoft\\Windows\\Start Menu\\Programs");
  removeShortcutBelow("PUBLIC", "Desktop");
}

bool SuspendedProcess::resume() {
  if (::ResumeThread(thread_.get()) != static_cast<DWORD>(-1)) return true;
  // Our own child that never ran: ending it keeps it from sitting suspended until Windows restarts.
  ::TerminateProcess(process_.get(), 1);
  ::WaitForSingleObject(process_.get(), kEndWait);
  return false;
}

Result<SuspendedProcess> startSuspended(const std::string& program, const std::vector<std::string>& args,
                                        const std::string& workingDir) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::wstring commandLine = toWide(buildCommandLine(all));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(wptr(program).get(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                        workingDir.empty() ? nullptr : wptr(workingDir).get(), &startup, &info)) {
    return win::fileError("start", program, ::GetLastError());
  }
  return SuspendedProcess(win::UniqueHandle(info.hProcess), win::UniqueHandle(info.hThread));
}

bool processStillRunning(std::uint32_t pid) {
  win::UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid));
  if (!process) return false;
  // An ended process can still be opened while someone holds a handle to it (the parent that
  // started it, say); it has ended once it is signalled.
  return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

void deleteAtReboot(std::string_view path) {
  ::MoveFileExW(wptr(path).get(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace torvanel::uninstaller
