// The floor of the launcher's join-mode start: a GUI program that starts one child and ends
// without waiting for it, so that it costs two process starts and nothing else.
//   bench_start_child.exe <working folder> <program> [arguments...]
// The child's command line is the rest of this program's own, unchanged, so that it is
// byte for byte the one the launcher builds.
#include <windows.h>

namespace {

// Past one token as the program name is read: quoted up to the next quote, else up to a blank.
const wchar_t* skipToken(const wchar_t* p) {
  while (*p == L' ' || *p == L'\t') ++p;
  if (*p == L'"') {
    ++p;
    while (*p != L'\0' && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p != L'\0' && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const wchar_t* childLine = skipToken(skipToken(::GetCommandLineW()));
  wchar_t* commandLine = static_cast<wchar_t*>(::HeapAlloc(::GetProcessHeap(), 0, (lstrlenW(childLine) + 1) * 2));
  lstrcpyW(commandLine, childLine);
  // No standard handles: what the child writes goes nowhere, as cheaply as into the launcher's log.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(argv[2], commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP,
                        nullptr, argv[1], &si, &pi)) {
    return 1;
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return 0;
}
