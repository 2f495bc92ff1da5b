// Takes the place of the desktop application (the private runtime's javaw.exe and java.exe)
// in tests. What it does is set by standin.json beside it; every start is recorded in
// standin-runs.jsonl and what happens after in standin-events.jsonl.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/elevate.h"
#include "common/win/handles.h"
#include "common/win/std_stream.h"
#include "tests/harness/desktop_standin/journal.h"
#include "tests/harness/desktop_standin/status_server.h"
#include "tests/harness/standin_behaviour.h"
#include "tests/harness/temp_dir.h"

namespace torvanel::standin {
namespace {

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
      testing::behaviourFromJson(testing::readFile(joinPath(journal.folder(), testing::kStandinConfigFile)))
          .value_or(testing::StandinBehaviour{});
  const ULONGLONG deadline = started + static_cast<ULONGLONG>(std::max(behaviour.lifetimeMs, 0));
  const std::vector<std::string> args = win::processArguments();

  if (has(args, "-version")) {
    win::writeStandardStream(STD_ERROR_HANDLE, behaviour.versionText);
    end(journal, "version", behaviour.versionExitCode);
  }
  win::writeStandardStream(STD_OUTPUT_HANDLE, behaviour.stdoutText);
  win::writeStandardStream(STD_ERROR_HANDLE, behaviour.stderrText);

  if (has(args, "--connect")) {
    ::Sleep(static_cast<DWORD>(std::clamp(behaviour.connectLifetimeMs, 0, std::max(behaviour.lifetimeMs, 0))));
    end(journal, "connect", 0);
  }
  if (!has(args, "--base")) liveUntil(journal, nullptr, deadline);

  if (behaviour.startDelayMs > 0) ::Sleep(static_cast<DWORD>(behaviour.startDelayMs));
  if (behaviour.mode == testing::StatusMode::NoListen) liveUntil(journal, nullptr, deadline);
  win::UniqueHandle exitRequested(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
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
