/*
 * Starts the real setup program as a separate process and reads or drives its wizard window from
 * outside for the wizard tests. SetUpTestSuite writes two per-user registry values once. Each
 * test's SetUp creates the private folders under root_, startSetup launches the setup with those
 * folders as its environment and waits for the wizard window, and TearDown kills a setup that is
 * still running. Controls are read fresh on every call: controls() collects the direct children,
 * which view() indexes by WizardControl, and control, click, typeDirectory and waitForVisibleText
 * all build on it. ClientPixels copies the client area from the screen as 32-bit pixels for colour
 * checks.
 */
#include "tests/setup/wizard_fixture.h"

#include <thread>

#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "tests/harness/ui_probe.h"
#include "tests/setup/install_fixture.h"
#include "torvanel/test_config.h"

namespace torvanel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The byte count includes the terminating null that REG_SZ data needs, so "N" gives (1 + 1) * 2 =
// 4 bytes; ASSERT_EQ in a void helper only returns from the helper.
void setUserValue(const wchar_t* key, const wchar_t* name, const wchar_t* value) {
  const DWORD bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t));
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, value, bytes), ERROR_SUCCESS);
}

}  // namespace

// Runs once before the suite's first test; the values stay in HKEY_CURRENT_USER after the suite
// ends.
void WizardTest::SetUpTestSuite() {
  // Without a window manager Wine keeps a closing box's program alive about 2 s longer, and its
  // default theme would paint the progress bar in its own colours.
  setUserValue(L"Software\\Wine\\X11 Driver", L"Managed", L"N");
  setUserValue(L"Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager", L"ThemeActive", L"0");
}

void WizardTest::SetUp() {
  // The Desktop folder under PUBLIC must exist before the setup runs, because the install tests
  // look for the shortcut there.
  for (const std::string& dir : {tempDir_, programData_, public_ + "\\Desktop", localAppData_}) {
    ASSERT_TRUE(win::createDirectories(dir).ok()) << dir;
  }
  deleteUninstallEntry();
}

void WizardTest::TearDown() {
  // A wait result with a value means the process has ended; an empty result with a zero timeout
  // means it is still running.
  if (setup_ && !setup_->wait(0ms)) {
    // A box left open by a failed test would keep the process alive.
    setup_->kill();
  }
  // Reset before deleting the entry, so a killed setup can no longer write anything after the
  // cleanup.
  setup_.reset();
  deleteUninstallEntry();
}

std::string WizardTest::setupProgram() { return kBinDir + "\\TorvanelDevelopmentTool-Setup-5.1.7.exe"; }

void WizardTest::startSetup(const std::map<std::string, std::optional<std::string>>& changes,
                            const std::string& workingDirectory) {
  ProcessSpec spec;
  spec.program = setupProgram();
  spec.captureOutput = false;
  spec.workingDirectory = workingDirectory;
  spec.environment = {{"TMP", tempDir_},
                      {"TEMP", tempDir_},
                      {"ProgramData", programData_},
                      {"PUBLIC", public_},
                      {"LOCALAPPDATA", localAppData_}};
  // Entries of `changes` override the defaults above by name; a std::nullopt value is passed
  // through as the removal the declaration describes.
  for (const auto& [name, value] : changes) spec.environment[name] = value;
  setup_ = std::make_unique<RunningProcess>(spec);
  ASSERT_TRUE(setup_->started()) << setup_->startError();
  // A cold Wine start on two busy cores can take several seconds.
  window_ = waitForWindow("olvexTorvanelDevelopmentToolSetup", "", 60s, setup_->pid());
  ASSERT_NE(window_, nullptr) << "no wizard window";
  // A different child count would shift every WizardControl index, so startSetup stops here rather
  // than letting later lookups read the wrong controls.
  ASSERT_EQ(controls().size(), static_cast<std::size_t>(kWizardControlCount));
}

std::vector<ControlView> WizardTest::controls() const {
  std::vector<ControlView> views;
  for (const WindowInfo& child : childWindows(window_)) {
    // Only direct children match the control table; any deeper windows would shift the indices.
    if (::GetParent(child.window) != window_) continue;
    ControlView v;
    v.window = child.window;
    v.className = child.className;
    v.id = ::GetDlgCtrlID(child.window);
    v.text = windowText(child.window);
    v.visible = ::IsWindowVisible(child.window) != FALSE;
    v.enabled = ::IsWindowEnabled(child.window) != FALSE;
    ::GetWindowRect(child.window, &v.rect);
    ::MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&v.rect), 2);
    v.style = ::GetWindowLongW(child.window, GWL_STYLE);
    v.exStyle = ::GetWindowLongW(child.window, GWL_EXSTYLE);
    views.push_back(std::move(v));
  }
  return views;
}

ControlView WizardTest::view(WizardControl which) const {
  std::vector<ControlView> all = controls();
  // An out-of-range index gives an empty view with a null window, so control() returns nullptr
  // rather than reading past the vector.
  return static_cast<std::size_t>(which) < all.size() ? all[which] : ControlView{};
}

HWND WizardTest::control(WizardControl which) const { return view(which).window; }

void WizardTest::click(WizardControl which) const { ASSERT_TRUE(clickControl(control(which))); }

void WizardTest::typeDirectory(const std::string& text) const {
  const std::wstring wide = toWide(text);
  DWORD_PTR result = 0;
  // WM_SETTEXT replaces the whole text without key messages; SMTO_ABORTIFHUNG and the 5000 ms
  // limit keep a hung setup from blocking the test.
  ASSERT_TRUE(::SendMessageTimeoutW(control(kDirectoryField), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()),
                                    SMTO_ABORTIFHUNG, 5000, &result));
  // Reading the text back checks the round trip through the wide conversion.
  ASSERT_EQ(windowText(control(kDirectoryField)), text);
}

bool WizardTest::waitForVisibleText(WizardControl which, std::string_view text,
                                    std::chrono::milliseconds timeout) const {
  const auto end = Clock::now() + timeout;
  // A do-while polls at least once even with a zero timeout; each poll reads every control again,
  // 50 ms apart.
  do {
    const ControlView v = view(which);
    if (v.visible && v.text == text) return true;
    std::this_thread::sleep_for(50ms);
  } while (Clock::now() < end);
  return false;
}

// The pixels come from the screen at the client origin, so anything covering the window is
// captured as well.
std::optional<ClientPixels> ClientPixels::capture(HWND window) {
  RECT client{};
  if (!::GetClientRect(window, &client)) return std::nullopt;
  POINT origin{0, 0};
  ::ClientToScreen(window, &origin);
  ClientPixels shot;
  // GetClientRect always reports left and top as 0, so right and bottom are the width and height.
  shot.width_ = client.right;
  shot.height_ = client.bottom;
  const HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return std::nullopt;
  const HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = shot.width_;
  // A negative height makes a top-down DIB, so the first row in bits is the top row, as pixels_
  // expects.
  info.bmiHeader.biHeight = -shot.height_;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  win::UniqueGdiObject bitmap(::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  bool copied = false;
  if (memory != nullptr && bitmap) {
    // The previous object is put back before DeleteDC, so the section is no longer selected when
    // UniqueGdiObject frees it.
    const HGDIOBJ previous = ::SelectObject(memory, bitmap.get());
    copied = ::BitBlt(memory, 0, 0, shot.width_, shot.height_, screen, origin.x, origin.y, SRCCOPY) != FALSE;
    ::GdiFlush();
    // GdiFlush above makes sure the BitBlt has finished writing the section before its bits are
    // read; a 10 × 4 client copies 40 values.
    if (copied) {
      const auto* first = static_cast<const std::uint32_t*>(bits);
      shot.pixels_.assign(first, first + static_cast<std::size_t>(shot.width_) * shot.height_);
    }
    ::SelectObject(memory, previous);
  }
  if (memory != nullptr) ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  // A missing DC, a failed section or a failed copy gives nullopt, never a partial image.
  if (!copied) return std::nullopt;
  return shot;
}

ClientPixels::Rgb ClientPixels::at(int x, int y) const {
  // (-1, -1, -1) matches no real colour, so count() never matches pixels outside the capture.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {-1, -1, -1};
  const std::uint32_t p = pixels_[static_cast<std::size_t>(y) * width_ + x];
  // For example, the pixel 0x00FF8000 gives r 255, g 128, b 0.
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

int ClientPixels::count(const RECT& rect, Rgb colour) const {
  int n = 0;
  // Right and bottom are excluded, as RECT edges are; any part of the rectangle outside the
  // capture counts as non-matching.
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) n += at(x, y) == colour;
  }
  return n;
}

std::ostream& operator<<(std::ostream& out, const ClientPixels::Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Only valid after startSetup, because setup_ is dereferenced without a check.
std::optional<DWORD> WizardTest::waitForExit(std::chrono::milliseconds timeout) { return setup_->wait(timeout); }

}  // namespace torvanel::testing
