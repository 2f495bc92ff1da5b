// Takes the place of java.exe where a test needs both standard streams: with "-version" it
// writes alternately to standard output and standard error, so that the order of the captured
// text shows whether both went into one pipe as they were written. With the environment
// variable TORVANEL_PROBE_HANG_PIDFILE set it plays a runtime that hangs: it writes its process
// id into that file and a line of output, and then never ends.
#include <windows.h>

#include <string>
#include <string_view>

namespace {

void write(DWORD which, std::string_view text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void hang(const wchar_t* pidFile) {
  const std::string pid = std::to_string(::GetCurrentProcessId());
  HANDLE file = ::CreateFileW(pidFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    ::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  write(STD_OUTPUT_HANDLE, "out: runtime 21\n");
  ::Sleep(INFINITE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 || std::wstring_view(argv[1]) != L"-version") return 2;
  wchar_t pidFile[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"TORVANEL_PROBE_HANG_PIDFILE", pidFile, MAX_PATH) > 0) hang(pidFile);
  write(STD_OUTPUT_HANDLE, "out: runtime 17\n");
  write(STD_ERROR_HANDLE, "err: build 2\n");
  write(STD_OUTPUT_HANDLE, "out: release 1\n");
  return 0;
}
