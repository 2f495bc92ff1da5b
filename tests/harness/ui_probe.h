#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvanel::testing {

// Button ids of message boxes.
inline constexpr int kIdOk = IDOK;          // 1
inline constexpr int kIdCancel = IDCANCEL;  // 2
inline constexpr int kIdYes = IDYES;        // 6
inline constexpr int kIdNo = IDNO;          // 7

struct MessageBoxInfo {
  HWND window = nullptr;
  DWORD pid = 0;
  std::string caption;
  std::string text;          // the message (control 0xFFFF), UTF-8
  std::vector<int> buttons;  // control ids of its buttons, in window order
};

struct WindowInfo {
  HWND window = nullptr;
  DWORD pid = 0;
  std::string className;
  std::string caption;
  bool visible = false;
};

// Waits for a visible top-level message box (class "#32770") whose caption is exactly
// `caption` (empty: any caption), of process `pid` (0: any process).
std::optional<MessageBoxInfo> waitForMessageBox(std::string_view caption, std::chrono::milliseconds timeout, DWORD pid = 0);
// True when no such box shows up within `within`.
bool noMessageBoxWithin(std::string_view caption, std::chrono::milliseconds within, DWORD pid = 0);
// Answers a message box as if the button `id` were pressed.
bool pressButton(HWND box, int id);

// Top-level windows, of process `pid` or of all when 0.
std::vector<WindowInfo> topLevelWindows(DWORD pid = 0);
// A window's text as UTF-8 (WM_GETTEXT, which works across processes).
std::string windowText(HWND window);
std::string windowClass(HWND window);
// The first descendant of `parent` with the given class and/or exact text (empty: any).
HWND findChild(HWND parent, std::string_view className, std::string_view text);
// Every descendant of `parent`.
std::vector<WindowInfo> childWindows(HWND parent);
// Waits for a visible top-level window of the class and/or exact caption (empty: any).
HWND waitForWindow(std::string_view className, std::string_view caption, std::chrono::milliseconds timeout, DWORD pid = 0);

// How a control is clicked. Command posts WM_COMMAND (its id, BN_CLICKED) to its parent, which
// works for owner-drawn buttons and inactive windows; BmClick posts BM_CLICK to the button.
// Both only post, so a modal box that the click opens never blocks the test.
enum class ClickMethod { Command, BmClick };
bool clickControl(HWND control, ClickMethod method = ClickMethod::Command);
// Posts WM_COMMAND with the control's id and `notification` (BN_CLICKED, BN_DOUBLECLICKED, …) to
// its parent, as the control itself would send it.
bool notifyParent(HWND control, WORD notification);

}  // namespace torvanel::testing
