#include <windows.h>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/handles.h"
#include "common/win/temp_folder.h"
#include "setup/install/setup_log.h"

namespace torvanel::setup {
namespace {

std::string& logPath() {
  static std::string path;
  return path;
}

}  // namespace

void initSetupLog() {
  logPath() = joinPath(win::temporaryDirectory().value_or(std::string()), kSetupLogFileName);
}

const std::string& setupLogPath() { return logPath(); }

void appendSetupLog(std::string_view text) {
  if (logPath().empty()) return;
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  const std::string line = formatSetupLogLine(
      LogTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds}, text);
  // FILE_APPEND_DATA alone makes every write land at the end, also when the window thread and
  // the install thread write at once.
  win::UniqueFile file(::CreateFileW(wptr(logPath()).get(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  DWORD written = 0;
  ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace torvanel::setup
