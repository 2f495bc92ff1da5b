/*
 * Finds and drives windows of the program under test from outside its process, for tests that wait
 * for dialogs and press their buttons. collect enumerates top-level or descendant windows through
 * a callback that filters by owning process. waitForWindow polls that list every 20 ms and takes a
 * visible match only once its thread answers a message. waitForMessageBox builds on it to read a
 * dialog's caption, message text and button ids. Texts are read by sending messages with timeouts,
 * and clicks are posted instead of sent, so a blocked or modal target does not stall the test.
 */
#include "tests/harness/ui_probe.h"

#include <algorithm>
#include <thread>

#include "common/core/text.h"

namespace torvanel::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMessageTextId = 0xFFFF;

std::vector<WindowInfo> collect(HWND parent, DWORD pid) {
  // Passed through LPARAM because the callback is a capture-less lambda, converted to a plain
  // function pointer.
  struct Search {
    DWORD pid;
    std::vector<WindowInfo> found;
  } search{pid, {}};
  auto visit = [](HWND window, LPARAM param) -> BOOL {
    auto* s = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    // A pid of 0 takes every window. childWindows passes 0, so it lists descendants regardless of
    // their process.
    if (s->pid == 0 || s->pid == owner) {
      s->found.push_back({window, owner, windowClass(window), windowText(window), ::IsWindowVisible(window) != FALSE});
    }
    // Returning TRUE continues the enumeration to the end.
    return TRUE;
  };
  if (parent) {
    ::EnumChildWindows(parent, visit, reinterpret_cast<LPARAM>(&search));
  } else {
    ::EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
  }
  return search.found;
}

// Waits until the window's thread takes messages. A window can be visible before its thread
// first asks for a message; Wine counts a thread that has not asked for 5 s as hung, and a probe
// that skips hung windows would then read empty texts from a window that is merely slow to start.
bool answers(HWND window, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  DWORD_PTR ignored = 0;
  // Waits at least 1 ms even when the deadline has already passed, so a last check is still made.
  // SMTO_NORMAL keeps waiting on a thread that counts as hung.
  return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(std::max<long long>(left, 1)),
                               &ignored) != 0;
}

}  // namespace

std::string windowText(HWND window) {
  // WM_GETTEXT rather than GetWindowTextW: the latter does not ask controls of other processes.
  DWORD_PTR length = 0;
  // SMTO_ABORTIFHUNG returns at once for a hung thread, and each message is capped at 5 s. Any
  // failure gives an empty text.
  if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
  // One extra character for the terminating null that WM_GETTEXT writes.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                             5000, &copied)) {
    return {};
  }
  // Keeps no more than the length from the first reply, in case the text changed between the two
  // messages.
  return fromWide(text.data(), std::min<std::size_t>(copied, length));
}

std::string windowClass(HWND window) {
  wchar_t name[256];
  const int length = ::GetClassNameW(window, name, 256);
  // Class names longer than 255 characters are cut off; a failed call gives an empty string.
  return length > 0 ? fromWide(name, length) : std::string();
}

std::vector<WindowInfo> topLevelWindows(DWORD pid) { return collect(nullptr, pid); }

// A null parent gives an empty list, because collect would otherwise enumerate top-level windows.
std::vector<WindowInfo> childWindows(HWND parent) { return parent ? collect(parent, 0) : std::vector<WindowInfo>{}; }

HWND findChild(HWND parent, std::string_view className, std::string_view text) {
  for (const WindowInfo& child : childWindows(parent)) {
    // Returns the first match in enumeration order; with both filters empty, that is the first
    // descendant.
    if ((className.empty() || child.className == className) && (text.empty() || child.caption == text)) return child.window;
  }
  return nullptr;
}

HWND waitForWindow(std::string_view className, std::string_view caption, std::chrono::milliseconds timeout, DWORD pid) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    for (const WindowInfo& window : topLevelWindows(pid)) {
      if (window.visible && (className.empty() || window.className == className) &&
          (caption.empty() || window.caption == caption) && answers(window.window, deadline)) {
        return window.window;
      }
    }
    // The deadline is checked after a full pass, so even a zero timeout scans the windows once.
    if (Clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<MessageBoxInfo> waitForMessageBox(std::string_view caption, std::chrono::milliseconds timeout, DWORD pid) {
  // A box is only taken once visible: its texts are set while it is still hidden.
  const HWND box = waitForWindow("#32770", caption, timeout, pid);
  if (!box) return std::nullopt;
  MessageBoxInfo info;
  info.window = box;
  ::GetWindowThreadProcessId(box, &info.pid);
  info.caption = windowText(box);
  // Without control 0xFFFF, the text stays empty.
  if (const HWND text = ::GetDlgItem(box, kMessageTextId)) info.text = windowText(text);
  for (const WindowInfo& child : childWindows(box)) {
    // Hidden buttons are skipped.
    if (child.className == "Button" && child.visible) info.buttons.push_back(::GetDlgCtrlID(child.window));
  }
  return info;
}

bool noMessageBoxWithin(std::string_view caption, std::chrono::milliseconds within, DWORD pid) {
  // With no box, this waits the full `within`; it returns early only when a box appears.
  return !waitForMessageBox(caption, within, pid).has_value();
}

bool pressButton(HWND box, int id) {
  // Carries the button id in the low word of wParam, with lParam 0, and returns once the message
  // is queued.
  return ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0) != FALSE;
}

bool clickControl(HWND control, ClickMethod method) {
  if (method == ClickMethod::BmClick) return ::PostMessageW(control, BM_CLICK, 0, 0) != FALSE;
  // Any method other than BmClick takes the WM_COMMAND path.
  return notifyParent(control, BN_CLICKED);
}

bool notifyParent(HWND control, WORD notification) {
  const HWND parent = ::GetParent(control);
  if (!parent) return false;
  const int id = ::GetDlgCtrlID(control);
  // Passes the control's handle in lParam, as a control's own notification does.
  return ::PostMessageW(parent, WM_COMMAND, MAKEWPARAM(id, notification), reinterpret_cast<LPARAM>(control)) != FALSE;
}

}  // namespace torvanel::testing
