#include <windows.h>

#include <optional>
#include <string>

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
  // Without a temporary folder there is no log at all: a relative name would put it into
  // whatever folder the setup was started from.
  const std::optional<std::string> temp = win::temporaryDirectory();
  logPath() = temp && !temp->empty() ? joinPath(*temp, kSetupLogFileName) : std::string();
}

const std::string& setupLogPath() { return logPath(); }

void appendSetupLog(std::string_view text) {
  if (logPath().empty()) return;
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  const std::string line = formatSetupLogLine(
      LogTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds}, text);
  // FILE_APPEND_DATA alone makes every write land at the end, also when the window thread and
  // the install thread write at once. The path lies in a folder that other users' programs can
  // write to, and the setup runs as administrator: a link or junction planted at the log's
  // name must not carry its lines into a file elsewhere, so the name itself is opened, never
  // followed, and refused when it is such a reparse point.
  win::UniqueFile file(::CreateFileW(wptr(logPath()).get(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return;
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) return;
  DWORD written = 0;
  ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace torvanel::setup
