// Takes the place of the desktop application (the private runtime's javaw.exe and java.exe)
// in tests. What it does is set by standin.json beside it; every start is recorded in
// standin-runs.jsonl and what happens after in standin-events.jsonl.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "tests/harness/desktop_standin/journal.h"
#include "tests/harness/desktop_standin/status_server.h"
#include "tests/harness/standin_behaviour.h"

namespace torvanel::standin {
namespace {

std::string readWholeFile(const std::string& path) {
  win::unique_file file(::CreateFileW(wptr(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  std::string text;
  if (!file) return text;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

void writeTo(DWORD which, const std::string& text) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD written = 0;
  ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::vector<std::string> arguments() {
  std::vector<std::string> args;
  int count = 0;
  win::unique_hlocal argv(reinterpret_cast<HLOCAL>(::CommandLineToArgvW(::GetCommandLineW(), &count)));
  for (int i = 1; argv && i < count; ++i) args.push_back(fromWide(reinterpret_cast<wchar_t**>(argv.get())[i]));
  return args;
}

bool has(const std::vector<std::string>& args, std::string_view flag) {
  for (const std::string& arg : args) {
    if (arg == flag) return true;
  }
  return false;
}

[[noreturn]] void end(const Journal& journal, std::string_view reason, int code) {
  journal.event("exit", {{"reason", reason}, {"code", code}});
  ::ExitProcess(static_cast<UINT>(code));
}

// Waits until a granted shutdown or the end of the process's lifetime.
[[noreturn]] void liveUntil(const Journal& journal, HANDLE exitRequested, ULONGLONG deadline) {
  const ULONGLONG now = ::GetTickCount64();
  const DWORD left = deadline > now ? static_cast<DWORD>(deadline - now) : 0;
  if (exitRequested && ::WaitForSingleObject(exitRequested, left) == WAIT_OBJECT_0) end(journal, "shutdown", 0);
  if (!exitRequested) ::Sleep(left);
  end(journal, "lifetime", 0);
}

[[noreturn]] void run() {
  const ULONGLONG started = ::GetTickCount64();
  const Result<std::string> program = win::executablePath();
  const Journal journal(program ? parentPath(*program) : std::string("."));
  journal.recordStart();
  const testing::StandinBehaviour behaviour =
      testing::behaviourFromJson(readWholeFile(joinPath(journal.folder(), testing::kStandinConfigFile)))
          .value_or(testing::StandinBehaviour{});
  const ULONGLONG deadline = started + static_cast<ULONGLONG>(std::max(behaviour.lifetimeMs, 0));
  const std::vector<std::string> args = arguments();

  if (has(args, "-version")) {
    writeTo(STD_ERROR_HANDLE, behaviour.versionText);
    end(journal, "version", behaviour.versionExitCode);
  }
  writeTo(STD_OUTPUT_HANDLE, behaviour.stdoutText);
  writeTo(STD_ERROR_HANDLE, behaviour.stderrText);

  if (has(args, "--connect")) {
    ::Sleep(static_cast<DWORD>(std::clamp(behaviour.connectLifetimeMs, 0, std::max(behaviour.lifetimeMs, 0))));
    end(journal, "connect", 0);
  }
  if (!has(args, "--base")) liveUntil(journal, nullptr, deadline);

  if (behaviour.startDelayMs > 0) ::Sleep(static_cast<DWORD>(behaviour.startDelayMs));
  if (behaviour.mode == testing::StatusMode::NoListen) liveUntil(journal, nullptr, deadline);
  win::unique_handle exitRequested(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Lives on the stack of a function that never returns: the process ends with ExitProcess.
  StatusServer server(behaviour, journal, exitRequested.get());
  if (Status listening = server.start(); !listening) {
    journal.event("listenFailed", {{"error", listening.error().message()}});
    end(journal, "listenFailed", 1);
  }
  journal.event("listening", {{"port", server.port()}});
  liveUntil(journal, exitRequested.get(), deadline);
}

}  // namespace
}  // namespace torvanel::standin

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { torvanel::standin::run(); }
