// Stands in for cmd.exe in tests: notes how it was started in "cmd-record.txt" next to itself
// and ends. The record appears complete or not at all.
#include <windows.h>

#include <string>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"

namespace {

// GetConsoleMode succeeds only on a console handle, so a pipe, file, null device or missing handle
// all read as "other".
std::string handleKind(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) ? "console" : "other";
}

std::string currentDirectory() {
  wchar_t buffer[MAX_PATH * 4];
  // The returned length bounds the conversion, so the buffer needs no scan for its end.
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH * 4, buffer);
  return torvanel::fromWide(buffer, length);
}

}  // namespace

int wmain() {
  using namespace torvanel;
  Result<std::string> self = win::executablePath();
  if (!self) return 3;
  std::string record;
  record += "pid=" + std::to_string(::GetCurrentProcessId()) + "\n";
  record += "commandLine=" + fromWide(::GetCommandLineW()) + "\n";
  record += "currentDirectory=" + currentDirectory() + "\n";
  record += "stdin=" + handleKind(STD_INPUT_HANDLE) + "\n";
  record += "stdout=" + handleKind(STD_OUTPUT_HANDLE) + "\n";
  record += "stderr=" + handleKind(STD_ERROR_HANDLE) + "\n";

  // The record goes to a ".partial" file first and is then moved over the target, so a reader sees
  // either the old record or the whole new one.
  const std::string target = joinPath(parentPath(*self), "cmd-record.txt");
  const std::string partial = target + ".partial";
  win::UniqueFile file(::CreateFileW(wptr(partial).get(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  // Exit codes: 3 when the own path is unknown, 4 when the partial file cannot be written, 5 when
  // the move fails, 0 on success.
  if (!file || !::WriteFile(file.get(), record.data(), static_cast<DWORD>(record.size()), &written, nullptr)) return 4;
  file.reset();
  return ::MoveFileExW(wptr(partial).get(), wptr(target).get(), MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
