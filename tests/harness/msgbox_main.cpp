// msgbox: shows one message box for the tests of the UI probe and exits with the id of the
// button that answered it (0 when the box could not be shown).
//   msgbox <caption> <text> [<flags as decimal MB_* value>]
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv || argc < 3) return 0;
  const UINT flags = argc > 3 ? static_cast<UINT>(std::wcstoul(argv[3], nullptr, 10)) : MB_OK;
  const int answer = ::MessageBoxW(nullptr, argv[2], argv[1], flags);
  ::LocalFree(argv);
  return answer;
}
