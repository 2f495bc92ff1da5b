// uiprobe: looks at the windows of the test session from the command line.
//
//   uiprobe wait --caption <caption> [--pid <pid>] [--timeout <ms>] [--press <id>]
//       Waits (default 10000 ms) for a visible message box with exactly this caption. Found: prints
//       its text as UTF-8 and exits 0; with --press answers it with that button id (IDOK 1,
//       IDCANCEL 2, IDYES 6, IDNO 7). Not found: exits 1.
//   uiprobe list [--pid <pid>]
//       Prints one line per top-level window: class, tab, caption, tab, process id, tab, and
//       "visible" or "hidden". Exits 0.
//   uiprobe texts --class <class> [--pid <pid>] [--timeout <ms>]
//       Waits for a visible top-level window of that class and prints one line per visible
//       descendant: its class, tab, its text with backslash, CR, LF and tab written as \\, \r,
//       \n and \t. Not found: exits 1.
//   uiprobe rect --caption <caption> [--pid <pid>] [--timeout <ms>]
//       Waits for a visible message box with exactly this caption and prints its screen
//       rectangle as "<left> <top> <width> <height>". Not found: exits 1.
//
// Any other use prints this usage to standard error and exits 2. Output is UTF-8 bytes,
// written without any code page conversion.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/core/text.h"
#include "tests/harness/ui_probe.h"

namespace {

using namespace torvanel;
using namespace torvanel::testing;

void print(DWORD which, const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int usage() {
  print(STD_ERROR_HANDLE,
        "usage: uiprobe wait --caption <caption> [--pid <pid>] [--timeout <ms>] [--press <id>]\n"
        "       uiprobe list [--pid <pid>]\n"
        "       uiprobe texts --class <class> [--pid <pid>] [--timeout <ms>]\n"
        "       uiprobe rect --caption <caption> [--pid <pid>] [--timeout <ms>]\n");
  return 2;
}

struct Options {
  std::string caption;
  bool hasCaption = false;
  std::string className;
  DWORD pid = 0;
  long timeoutMs = 10000;
  int press = 0;
};

bool parse(const std::vector<std::string>& args, Options& options) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return false;
    const std::string& name = args[i];
    const std::string& value = args[++i];
    if (name == "--caption") {
      options.caption = value;
      options.hasCaption = true;
    } else if (name == "--class") {
      options.className = value;
    } else if (name == "--pid") {
      options.pid = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (name == "--timeout") {
      options.timeoutMs = std::strtol(value.c_str(), nullptr, 10);
    } else if (name == "--press") {
      options.press = std::atoi(value.c_str());
    } else {
      return false;
    }
  }
  return true;
}

// One line per text, whatever line breaks the control holds; a backslash is doubled, so that
// paths in a text read back unchanged (printf %b in a shell).
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

int printTexts(const Options& options) {
  const HWND window =
      waitForWindow(options.className, "", std::chrono::milliseconds(options.timeoutMs), options.pid);
  if (window == nullptr) return 1;
  for (const WindowInfo& child : childWindows(window)) {
    if (child.visible) print(STD_OUTPUT_HANDLE, child.className + "\t" + escaped(windowText(child.window)) + "\n");
  }
  return 0;
}

int printRect(const Options& options) {
  const auto box = waitForMessageBox(options.caption, std::chrono::milliseconds(options.timeoutMs), options.pid);
  RECT r{};
  if (!box || !::GetWindowRect(box->window, &r)) return 1;
  print(STD_OUTPUT_HANDLE, std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
                               " " + std::to_string(r.bottom - r.top) + "\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(fromWide(argv[i]));
  Options options;
  if (args.empty() || !parse(args, options)) return usage();
  if (args[0] == "list") {
    for (const WindowInfo& window : topLevelWindows(options.pid)) {
      print(STD_OUTPUT_HANDLE, window.className + "\t" + window.caption + "\t" + std::to_string(window.pid) + "\t" +
                                   (window.visible ? "visible" : "hidden") + "\n");
    }
    return 0;
  }
  if (args[0] == "texts") return options.className.empty() ? usage() : printTexts(options);
  if (args[0] == "rect") return options.hasCaption ? printRect(options) : usage();
  if (args[0] != "wait" || !options.hasCaption) return usage();
  const auto box = waitForMessageBox(options.caption, std::chrono::milliseconds(options.timeoutMs), options.pid);
  if (!box) return 1;
  print(STD_OUTPUT_HANDLE, box->text);
  if (options.press != 0) pressButton(box->window, options.press);
  return 0;
}
