// The floor of the wizard start benchmark: a program that shows one window and waits.
#include <windows.h>

namespace {

// Only WM_DESTROY is handled: posting the quit message ends the loop in wmain. Default handling of
// WM_CLOSE destroys the window, so a posted close ends the program.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  // The benchmark looks for windows of this class name, and CreateWindowExW below must use the
  // same one.
  windowClass.lpszClassName = L"TorvanelBenchWindow";
  ::RegisterClassExW(&windowClass);
  // 920 × 610 is the outer size the wizard tests expect of the setup window, so both programs show
  // a window of the same size.
  const HWND window = ::CreateWindowExW(0, L"TorvanelBenchWindow", L"bench", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                        CW_USEDEFAULT, CW_USEDEFAULT, 920, 610, nullptr, nullptr,
                                        windowClass.hInstance, nullptr);
  ::ShowWindow(window, SW_SHOW);
  ::UpdateWindow(window);
  // GetMessageW returns 0 for WM_QUIT and -1 on error, and both end the loop.
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  return 0;
}
