#include "tests/harness/desktop_standin/journal.h"

#include <windows.h>
#include <shellapi.h>


#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "tests/harness/standin_behaviour.h"

namespace torvanel::standin {
namespace {

void appendLine(const std::string& path, const nlohmann::json& record) {
  // Indent -1 keeps the record on one line, and the trailing newline ends it. The replace handler
  // turns invalid UTF-8 into replacement characters instead of throwing.
  const std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // OPEN_ALWAYS creates the file on the first write. FILE_APPEND_DATA sends each write to the
  // current end. The share flags let other processes read, write or delete the file while it is
  // open.
  win::UniqueFile file(::CreateFileW(wptr(path).get(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  DWORD written = 0;
  ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

nlohmann::json handleType(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK: return "disk";
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_PIPE: return "pipe";
    default: return "unknown";
  }
}

// Whether standard input is at its end right away. A pipe is only peeked at; anything else is
// read on a helper thread that gets a short while, so an open console or device never blocks us.
nlohmann::json stdinAtEnd(HANDLE handle) {
  // A missing handle yields JSON null, which keeps "cannot tell" apart from false.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  if (::GetFileType(handle) == FILE_TYPE_PIPE) {
    DWORD available = 0;
    // A successful peek means the writing end is still open, so this is not the end even when
    // nothing is waiting. A failure counts as the end only when the pipe is broken.
    if (::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) return false;
    return ::GetLastError() == ERROR_BROKEN_PIPE;
  }
  struct Probe {
    HANDLE input;
    DWORD got = 1;
    BOOL read = FALSE;
  };
  // Left to the thread when it stays blocked: the process ends before anyone could free it.
  auto* probe = new Probe{handle};
  win::UniqueHandle thread(::CreateThread(
      nullptr, 0,
      [](void* param) -> DWORD {
        auto* p = static_cast<Probe*>(param);
        char byte;
        p->read = ::ReadFile(p->input, &byte, 1, &p->got, nullptr);
        return 0;
      },
      probe, 0, nullptr));
  if (!thread) {
    delete probe;
    return nullptr;
  }
  // A read that finishes within 300 ms means the end when it failed or returned zero bytes. For
  // example, an empty source gives got 0 and true; a source with data gives got 1 and false.
  if (::WaitForSingleObject(thread.get(), 300) == WAIT_OBJECT_0) {
    const bool atEnd = !probe->read || probe->got == 0;
    delete probe;
    return atEnd;
  }
  ::CancelSynchronousIo(thread.get());
  // A read still blocked after the wait means the source is open but silent, so it is reported as
  // not at its end.
  return false;
}

nlohmann::json environmentValue(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  // A zero size with ERROR_ENVVAR_NOT_FOUND means the variable is unset and gives null; any other
  // zero gives an empty string.
  if (size == 0) return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? nlohmann::json(nullptr) : nlohmann::json("");
  // The first call's size counts the terminating null. The second call returns the length without
  // it, so fromWide gets exactly the characters.
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
  return fromWide(value.data(), length);
}

}  // namespace

long long unixTimeMs() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // FILETIME counts 100-ns ticks from 1601. Subtracting the ticks up to 1970 and dividing by 10000
  // gives milliseconds, so the offset plus 10000 ticks yields 1.
  return static_cast<long long>((ticks - 116444736000000000ULL) / 10000);
}

void Journal::recordStart() const {
  nlohmann::json record;
  record["pid"] = ::GetCurrentProcessId();
  record["startTime"] = unixTimeMs();
  const Result<std::string> program = win::executablePath();
  record["program"] = program ? *program : std::string();
  const wchar_t* commandLine = ::GetCommandLineW();
  record["commandLine"] = fromWide(commandLine);
  nlohmann::json args = nlohmann::json::array();
  int count = 0;
  win::UniqueLocal argv(reinterpret_cast<HLOCAL>(::CommandLineToArgvW(commandLine, &count)));
  // Starts at 1 to leave out the program name. If the split fails, argv is empty and args stays an
  // empty array.
  for (int i = 1; argv && i < count; ++i) args.push_back(fromWide(reinterpret_cast<wchar_t**>(argv.get())[i]));
  record["args"] = args;
  wchar_t cwd[MAX_PATH * 4];
  const DWORD cwdLength = ::GetCurrentDirectoryW(MAX_PATH * 4, cwd);
  record["workingDirectory"] = fromWide(cwd, cwdLength);
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  record["stdin"] = handleType(input);
  record["stdout"] = handleType(::GetStdHandle(STD_OUTPUT_HANDLE));
  record["stderr"] = handleType(::GetStdHandle(STD_ERROR_HANDLE));
  // Probing may take up to 300 ms, so it comes after the cheaper fields.
  record["stdinAtEnd"] = stdinAtEnd(input);
  record["localAppData"] = environmentValue(L"LOCALAPPDATA");
  appendLine(joinPath(folder_, testing::kStandinRunsFile), record);
}

void Journal::event(std::string_view name, nlohmann::json fields) const {
  // These keys are set after the caller's, so they overwrite any caller field named pid, time or
  // event.
  fields["pid"] = ::GetCurrentProcessId();
  fields["time"] = unixTimeMs();
  fields["event"] = name;
  appendLine(joinPath(folder_, testing::kStandinEventsFile), fields);
}

}  // namespace torvanel::standin
