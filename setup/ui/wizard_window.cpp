/*
 * Builds and drives the setup wizard's single window. A table of control specs becomes child
 * windows, each either shown always or tied to one page. setPage shows the current page's group
 * and applies buttonRules to the bottom buttons. All state lives in one function-static Wizard
 * that only the window thread touches. On the settings page, Next validates the folder, switches
 * to the progress page and runs installProduct on its own thread; kProgressMessage and
 * kCompletionMessage, handled in windowProc, update the page and then finish it. createUI must run
 * on the thread that afterwards runs the message loop, and waitForInstallThread belongs after that
 * loop.
 */
#include "setup/ui/wizard_window.h"

#include <commctrl.h>

#include <array>
#include <chrono>
#include <exception>
#include <future>
#include <string>
#include <thread>

#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/launch_as_user.h"
#include "common/win/message_box.h"
#include "common/win/system_error.h"
#include "setup/install/install_folder.h"
#include "setup/install/install_progress.h"
#include "setup/install/install_sequence.h"
#include "setup/install/registration.h"
#include "setup/install/setup_log.h"
#include "setup/ui/browse_folder.h"
#include "setup/ui/theme.h"
#include "setup/ui/wizard_ids.h"
#include "setup/ui/wizard_rules.h"
#include "setup/ui/wizard_texts.h"

namespace torvanel::setup::ui {
namespace {

// The controls in creation order.
enum Control {
  // The order must match kControls entry by entry, because values index both kControls and
  // Wizard::controls. Step1 to Step4 are contiguous, so i - Step1 gives 0 to 3 for the step
  // labels.
  SidePanel, SideCaption, Brand, Step1, Step2, Step3, Step4, VersionLabel, TopBar, HeaderIcon, Title, Subtitle,
  UpperRule, WelcomeHeading, WelcomeText, SettingsHeading, DirectoryCaption, DirectoryField, Browse,
  DesktopShortcut, SettingsNote, ProgressHeading, StatusLine, ProgressBar, LogBox, FinishHeading, FinishText,
  StartProduct, LowerRule, Back, Cancel, Next, kControlCount
};

// setPage skips controls with this page value, so their visibility stays as creation or explicit
// show calls left it.
constexpr int kAlways = -1;

// One row per control: the CreateWindowExW arguments, plus the font, page group and coloring role
// used after creation.
struct ControlSpec {
  DWORD exStyle;
  const wchar_t* className;
  std::string_view text;
  DWORD style;
  int x, y, width, height;
  int id;
  ThemeFont font;
  int page;  // the page group it belongs to, or kAlways
  StaticRole role;
};

// Space kept free between the failure text and the lower rule.
constexpr int kFailureTextMargin = 15;

// Labels shown on every page carry WS_VISIBLE. Page-bound labels use SS_NOPREFIX alone, so they
// start hidden until setPage shows them. SS_NOPREFIX keeps '&' as a literal character.
constexpr DWORD kLabel = WS_VISIBLE | SS_NOPREFIX;
// Owner-drawn: windowProc paints these through drawButton. They lack WS_VISIBLE; setPage shows
// Back, Cancel and Next explicitly, and the page loop shows Browse.
constexpr DWORD kPush = WS_TABSTOP | BS_OWNERDRAW;
constexpr DWORD kCheck = WS_TABSTOP | BS_AUTOCHECKBOX;
using F = ThemeFont;
using R = StaticRole;

// Positions are client pixels, never scaled.
const std::array<ControlSpec, kControlCount> kControls = {{
    {0, L"STATIC", "", WS_VISIBLE, 0, 0, 206, 580, 0, F::Body, kAlways, R::SidePanel},
    {0, L"STATIC", texts::kSideCaption, kLabel, 25, 36, 165, 21, 0, F::Label, kAlways, R::SideCaption},
    {0, L"STATIC", texts::kBrand, kLabel, 25, 68, 170, 75, 0, F::Heading, kAlways, R::BrandLabel},
    {0, L"STATIC", texts::kSteps[0], kLabel, 26, 199, 175, 28, 0, F::Body, kAlways, R::StepLabel},
    {0, L"STATIC", texts::kSteps[1], kLabel, 26, 249, 175, 28, 0, F::Body, kAlways, R::StepLabel},
    {0, L"STATIC", texts::kSteps[2], kLabel, 26, 299, 175, 28, 0, F::Body, kAlways, R::StepLabel},
    {0, L"STATIC", texts::kSteps[3], kLabel, 26, 349, 175, 28, 0, F::Body, kAlways, R::StepLabel},
    {0, L"STATIC", texts::kVersionLabel, kLabel, 26, 520, 175, 25, 0, F::Label, kAlways, R::VersionLabel},
    {0, L"STATIC", "", WS_VISIBLE, 206, 0, 710, 5, 0, F::Body, kAlways, R::TopBar},
    {0, L"STATIC", "", WS_VISIBLE | SS_ICON, 246, 27, 62, 62, 0, F::Body, kAlways, R::Other},
    {0, L"STATIC", texts::kTitle, kLabel, 321, 29, 550, 41, 0, F::Title, kAlways, R::Title},
    {0, L"STATIC", texts::kSubtitle, kLabel, 323, 73, 520, 23, 0, F::Label, kAlways, R::Subtitle},
    {0, L"STATIC", "", WS_VISIBLE | SS_ETCHEDHORZ, 243, 111, 625, 2, 0, F::Body, kAlways, R::Other},
    {0, L"STATIC", texts::kWelcomeHeading, SS_NOPREFIX, 251, 147, 605, 36, 0, F::Heading, kPageWelcome, R::Other},
    {0, L"STATIC", texts::kWelcomeText, SS_NOPREFIX, 252, 205, 594, 191, 0, F::Body, kPageWelcome, R::Other},
    {0, L"STATIC", texts::kSettingsHeading, SS_NOPREFIX, 251, 147, 605, 36, 0, F::Heading, kPageSettings, R::Other},
    {0, L"STATIC", texts::kDirectoryCaption, SS_NOPREFIX, 253, 205, 595, 24, 0, F::Label, kPageSettings,
     R::DirectoryCaption},
    {WS_EX_CLIENTEDGE, L"EDIT", "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 251, 237, 446, 32, 0, F::Body,
     kPageSettings, R::Other},
    {0, L"BUTTON", texts::kBrowse, kPush, 710, 236, 149, 34, kIdBrowse, F::Body, kPageSettings, R::Other},
    {0, L"BUTTON", texts::kDesktopShortcut, kCheck, 251, 296, 430, 30, kIdDesktopShortcut, F::Body, kPageSettings,
     R::Other},
    {0, L"STATIC", texts::kSettingsNote, SS_NOPREFIX, 251, 357, 605, 76, 0, F::Body, kPageSettings, R::Other},
    {0, L"STATIC", texts::kProgressHeading, SS_NOPREFIX, 251, 147, 605, 36, 0, F::Heading, kPageProgress, R::Other},
    {0, L"STATIC", texts::kPreparing, SS_NOPREFIX, 251, 202, 605, 24, 0, F::Body, kPageProgress, R::Other},
    {0, PROGRESS_CLASSW, "", 0, 251, 246, 607, 15, 0, F::Body, kPageProgress, R::Other},
    {WS_EX_CLIENTEDGE, L"EDIT", "", WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, 251, 286,
     607, 145, 0, F::Body, kPageProgress, R::Other},
    {0, L"STATIC", texts::kFinishHeading, SS_NOPREFIX, 251, 147, 605, 36, 0, F::Heading, kPageFinish, R::Other},
    {0, L"STATIC", texts::kFinishText, SS_NOPREFIX, 251, 204, 600, 106, 0, F::Body, kPageFinish, R::Other},
    {0, L"BUTTON", texts::kStartProduct, kCheck, 251, 328, 475, 30, kIdStartProduct, F::Body, kPageFinish, R::Other},
    {0, L"STATIC", "", WS_VISIBLE | SS_ETCHEDHORZ, 243, 475, 625, 2, 0, F::Body, kAlways, R::Other},
    {0, L"BUTTON", texts::kBack, kPush, 517, 497, 102, 40, kIdBack, F::Body, kAlways, R::Other},
    {0, L"BUTTON", texts::kCancel, kPush, 628, 497, 108, 40, kIdCancel, F::Body, kAlways, R::Other},
    {0, L"BUTTON", texts::kNext, kPush, 747, 497, 110, 40, kIdNext, F::Body, kAlways, R::Other},
}};

// Window-thread state: only the window thread reads or writes it.
struct Wizard {
  // Null until createUI has created the window.
  HWND window = nullptr;
  // Indexed by Control. A slot stays null where creation failed; setText and show ignore null
  // handles.
  std::array<HWND, kControlCount> controls{};
  // Read by staticColorsOf, so label colors follow this value on their next repaint.
  int page = kPageWelcome;
  // True from startInstallation until onCompletion. While true, Back, Cancel, Browse and closing
  // the window are refused.
  bool installing = false;
  // Set only by onCompletion. It picks the finish-page content and whether Cancel shows there.
  bool succeeded = false;
  // Brushes are made before the window class is registered and fonts after the window exists; both
  // are released on WM_DESTROY.
  Theme theme;
  // Owns the icon loaded from the module resource. It stays empty when loading fails, and the
  // shared system icon is used instead.
  win::UniqueIcon ownIcon;
  // The install thread and the sign that it has finished, its temporary folder removed.
  std::thread installThread;
  // Becomes ready once the thread's lambda calls set_value, which happens only after
  // installProduct has returned.
  std::future<void> installDone;
};

// A function-local static: built on first use, one per process.
Wizard& wizard() {
  static Wizard state;
  return state;
}

HWND control(Control which) { return wizard().controls[which]; }

// Adds WS_CHILD and passes the id in the HMENU slot as the control id. Every control gets the Body
// font here; createControls then overrides it for the other fonts.
HWND createControl(DWORD exStyle, const wchar_t* className, std::string_view text, DWORD style, int x, int y,
                   int width, int height, HWND parent, int id) {
  const HWND created =
      ::CreateWindowExW(exStyle, className, wptr(text).get(), style | WS_CHILD, x, y, width, height, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  if (created != nullptr && wizard().theme.font(ThemeFont::Body) != nullptr) {
    ::SendMessageW(created, WM_SETFONT, reinterpret_cast<WPARAM>(wizard().theme.font(ThemeFont::Body)), TRUE);
  }
  return created;
}

void setText(HWND window, std::string_view text) {
  if (window != nullptr) ::SetWindowTextW(window, wptr(text).get());
}

void show(HWND window, bool visible) {
  if (window != nullptr) ::ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
}

// The buffer has one extra wide char for the terminator. The copied count trims it, and a zero
// length or failed copy yields an empty string.
std::string getText(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(window, buffer.data(), length + 1);
  return fromWide(buffer.data(), static_cast<std::size_t>(copied > 0 ? copied : 0));
}

bool isChecked(Control which) { return ::SendMessageW(control(which), BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The page is stored before the step labels are invalidated, so their repaint reads the new page's
// colors. The group loop shows only the current page's controls. Example: on the progress page all
// four button flags are false, so Back and Cancel hide and Next shows disabled with the install
// caption.
void setPage(int page) {
  Wizard& w = wizard();
  w.page = page;
  for (Control step : {Step1, Step2, Step3, Step4}) ::InvalidateRect(control(step), nullptr, TRUE);
  for (int i = 0; i < kControlCount; ++i) {
    if (kControls[i].page != kAlways) show(w.controls[i], kControls[i].page == page);
  }
  // A failed installation offers nothing to start.
  if (page == kPageFinish && !w.succeeded) show(control(StartProduct), false);
  const ButtonRules rules = buttonRules(page, w.succeeded);
  show(control(Back), rules.backVisible);
  show(control(Cancel), rules.cancelVisible);
  ::EnableWindow(control(Cancel), rules.cancelEnabled);
  // Next is shown on every page, since its style has no WS_VISIBLE.
  show(control(Next), true);
  setText(control(Next), rules.nextCaption);
  ::EnableWindow(control(Next), rules.nextEnabled);
}

void startInstallation() {
  Wizard& w = wizard();
  // The field's text is trimmed only for this check and for resolving; the field itself keeps the
  // user's text.
  const std::string text = trimWhiteSpace(getText(control(DirectoryField)));
  if (text.empty()) {
    messageBox(texts::kNoDirectory, MB_ICONWARNING);
    return;
  }
  // The folder is settled here, against the setup's current folder, before anything is done
  // with it; the field keeps what the user typed.
  const Result<std::string> absolute = absoluteInstallDir(text);
  if (!absolute) {
    messageBox(absolute.error().message(), MB_ICONWARNING);
    return;
  }
  const std::string directory = *absolute;
  // The checkbox is read here, before the page switch hides it; the thread gets a copy.
  const bool desktopShortcut = isChecked(DesktopShortcut);
  // Set before the page changes, so the onCommand guards already refuse Back and Browse.
  w.installing = true;
  setPage(kPageProgress);
  try {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // Captures copies only, so the thread never touches Wizard. The promise is moved in, and
    // mutable lets set_value run on the captured promise.
    w.installThread = std::thread([directory, desktopShortcut, done = std::move(done)]() mutable {
      installProduct(directory, desktopShortcut);
      done.set_value();
    });
    // Stored only after the thread has started; if the thread constructor throws, installDone
    // keeps its previous value.
    w.installDone = std::move(finished);
  } catch (const std::exception& e) {
    // No thread (the system is out of threads or memory): the run ends here as a failed
    // installation, on the failure page, instead of ending the process.
    failInstall(Error::wrap(texts::kInstallStartError, Error(e.what())));
  }
}

// Acts on plain clicks only, and each case checks the page and installing, because a button's
// click can arrive on a page where it is hidden or disabled. On the progress page, Next does
// nothing.
void onCommand(int id) {
  Wizard& w = wizard();
  switch (id) {
    case kIdBack:
      if (w.page == kPageSettings && !w.installing) setPage(kPageWelcome);
      break;
    case kIdNext:
      if (w.page == kPageWelcome) {
        setPage(kPageSettings);
      } else if (w.page == kPageSettings && !w.installing) {
        startInstallation();
      } else if (w.page == kPageFinish) {
        // Launches only after a success, with the box checked and a non-empty launcherPath.
        // launchPath runs only if openThroughDesktopShell reports failure.
        if (w.succeeded && isChecked(StartProduct) && !launcherPath().empty()) {
          // The product runs as the signed-in user, never with the setup's administrator rights.
          if (!win::openThroughDesktopShell(launcherPath())) launchPath(w.window, launcherPath());
        }
        ::DestroyWindow(w.window);
      }
      break;
    case kIdCancel:
      // Cancel is ignored during an installation; windowProc refuses WM_CLOSE the same way.
      if (!w.installing) ::DestroyWindow(w.window);
      break;
    case kIdBrowse:
      if (w.page == kPageSettings && !w.installing) {
        // browseFolder starts from the field's current text, and its result replaces the field.
        setText(control(DirectoryField), browseFolder(w.window, getText(control(DirectoryField))));
      }
      break;
    default:
      break;
  }
}

// Shows a snapshot of the install state. The percent matches the 0 to 100 range set on the bar
// when it was created.
void onProgress() {
  const InstallState state = installState();
  setText(control(StatusLine), state.statusText);
  setText(control(LogBox), state.logText);
  ::SendMessageW(control(ProgressBar), PBM_SETPOS, static_cast<WPARAM>(state.percent), 0);
}

// A wParam of 1 means success; any other value takes the failure path. The texts are set before
// setPage, so the finish page appears with its final content. On failure the modal error box comes
// last, over the page that is already shown.
void onCompletion(WPARAM result) {
  Wizard& w = wizard();
  w.installing = false;
  if (result == 1) {
    w.succeeded = true;
    setText(control(FinishHeading), texts::kFinishHeading);
    setText(control(FinishText), texts::kSuccessText);
    show(control(StartProduct), true);
    ::SendMessageW(control(StartProduct), BM_SETCHECK, BST_CHECKED, 0);
    setPage(kPageFinish);
    return;
  }
  w.succeeded = false;
  const std::string error = installState().errorText;
  setText(control(FinishHeading), texts::kFailureHeading);
  setText(control(FinishText), failurePageText(error, setupLogPath()));
  // The failure text (reason and setup log path) is longer than the success text: it takes the
  // room of the absent start option, down to a margin above the lower rule, so that the path
  // of the setup log stays readable.
  const ControlSpec& text = kControls[FinishText];
  // Example: the lower rule's y of 475, minus the margin of 15, minus the text's y of 204, gives a
  // height of 256 instead of 106.
  const int failureHeight = kControls[LowerRule].y - kFailureTextMargin - text.y;
  ::SetWindowPos(control(FinishText), nullptr, 0, 0, text.width, failureHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  setPage(kPageFinish);
  messageBox(failureBoxText(error, setupLogPath()), MB_ICONERROR);
}

// A linear search for the HWND among the controls. For the step labels, i - Step1 gives 0 to 3; an
// unknown window is colored as Other with index -1.
StaticColors staticColorsOf(HWND window) {
  const Wizard& w = wizard();
  for (int i = 0; i < kControlCount; ++i) {
    if (w.controls[i] == window) return staticColors(kControls[i].role, i - Step1, w.page);
  }
  return staticColors(StaticRole::Other, -1, w.page);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Wizard& w = wizard();
  switch (message) {
    case WM_DESTROY:
      // The theme is released before the quit message is posted; the message loop then ends.
      w.theme.release();
      ::PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      if (w.installing) {
        messageBox(texts::kInstallRunning, MB_ICONINFORMATION);
      } else {
        ::DestroyWindow(window);
      }
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // drawButton paints only the ids from kIdBack to kIdBrowse; any other id falls through to
      // DefWindowProcW.
      if (item != nullptr && item->CtlID >= kIdBack && item->CtlID <= kIdBrowse) {
        drawButton(item);
        return TRUE;
      }
      break;
    }
    case WM_COMMAND:
      // Owner-drawn buttons report the second click of a double-click as BN_DOUBLECLICKED; acting
      // on it would take "Weiter" on the welcome page straight on into an installation.
      if (HIWORD(wParam) == BN_CLICKED) onCommand(LOWORD(wParam));
      return 0;
    case WM_CTLCOLOREDIT:
      // Each color message returns a theme brush after colorEdit, colorButton or colorStatic has
      // set up the DC.
      return reinterpret_cast<LRESULT>(colorEdit(w.theme, reinterpret_cast<HDC>(wParam)));
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(colorButton(w.theme, reinterpret_cast<HDC>(wParam)));
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(
          colorStatic(w.theme, reinterpret_cast<HDC>(wParam), staticColorsOf(reinterpret_cast<HWND>(lParam))));
    case kProgressMessage:
      onProgress();
      return 0;
    case kCompletionMessage:
      onCompletion(wParam);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// The default folder comes from the ProgramFiles variable. The header icon is set, both checkboxes
// start checked, fonts other than Body are applied, and the progress bar gets its 0 to 100 range
// and theme colors.
void createControls(HICON icon) {
  Wizard& w = wizard();
  const std::string directory = defaultInstallDir(win::environmentVariable("ProgramFiles"));
  for (int i = 0; i < kControlCount; ++i) {
    const ControlSpec& spec = kControls[i];
    // A string_view into directory, which lives until the loop ends.
    const std::string_view text = i == DirectoryField ? std::string_view(directory) : spec.text;
    const HWND created = createControl(spec.exStyle, spec.className, text, spec.style, spec.x, spec.y, spec.width,
                                       spec.height, w.window, spec.id);
    w.controls[i] = created;
    // The slot stays null, and every later setup step for this control is skipped.
    if (created == nullptr) continue;
    if (i == HeaderIcon) ::SendMessageW(created, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    if (i == DesktopShortcut || i == StartProduct) ::SendMessageW(created, BM_SETCHECK, BST_CHECKED, 0);
    if (spec.font != ThemeFont::Body && w.theme.font(spec.font) != nullptr) {
      ::SendMessageW(created, WM_SETFONT, reinterpret_cast<WPARAM>(w.theme.font(spec.font)), TRUE);
    }
    if (i == ProgressBar) {
      ::SendMessageW(created, PBM_SETRANGE32, 0, 100);
      ::SendMessageW(created, PBM_SETBARCOLOR, 0, colorRef(palette::kAccent));
      ::SendMessageW(created, PBM_SETBKCOLOR, 0, colorRef(palette::kProgressTrack));
    }
  }
}

}  // namespace

HWND wizardWindow() { return wizard().window; }

// Nothing to do if no thread was started or it was already joined or detached. The thread is
// joined only if installDone turns ready within bound. Since set_value is the lambda's last step,
// that join waits only for the thread to exit.
void waitForInstallThread(std::chrono::milliseconds bound) {
  Wizard& w = wizard();
  if (!w.installThread.joinable()) return;
  if (w.installDone.valid() && w.installDone.wait_for(bound) == std::future_status::ready) {
    w.installThread.join();
  } else {
    // Still busy past the bound: the process ends without it.
    w.installThread.detach();
  }
}

// Before createUI the window is null, so the box has no owner.
void messageBox(std::string_view text, UINT flags) {
  (void)win::showMessageBox(wizard().window, text, texts::kBoxCaption, flags);
}

// DPI awareness is set before any window exists, so the table's pixel positions are used unscaled.
// InitCommonControls makes the progress bar class available. Any failure returns before the window
// is shown.
Status createUI() {
  Wizard& w = wizard();
  ::SetProcessDPIAware();
  ::InitCommonControls();

  const HINSTANCE module = ::GetModuleHandleW(nullptr);
  w.ownIcon.reset(static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 64, 64, 0)));
  // The system's icon is shared and never destroyed.
  const HICON icon = w.ownIcon ? w.ownIcon.get()
                               : static_cast<HICON>(::LoadImageW(nullptr, MAKEINTRESOURCEW(32512), IMAGE_ICON, 64,
                                                                 64, LR_SHARED));
  const HCURSOR cursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));

  // Must come before registration, because the class background takes a theme brush.
  w.theme.createBrushes();

  const std::wstring className = toWide(texts::kWindowClass);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = module;
  windowClass.hIcon = icon;
  windowClass.hIconSm = icon;
  windowClass.hCursor = cursor;
  windowClass.hbrBackground = w.theme.brush(ThemeBrush::WindowBackground);
  windowClass.lpszClassName = className.c_str();
  if (::RegisterClassExW(&windowClass) == 0) return Error::wrap(texts::kClassError, win::lastError());

  // A named copy of the title: freeing a temporary one could change the error code read below.
  const WideText title = wptr(texts::kWindowTitle);
  w.window = ::CreateWindowExW(0, className.c_str(), title.get(),
                               WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                               CW_USEDEFAULT, 920, 610, nullptr, nullptr, module, nullptr);
  if (w.window == nullptr) return Error::wrap(texts::kWindowError, win::lastError());
  setWizardWindow(w.window);

  ::SendMessageW(w.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SendMessageW(w.window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  // Fonts must exist before createControls, because createControl reads the Body font.
  w.theme.createFonts();
  createControls(icon);
  // Hides every page group but the welcome page and sets the bottom buttons for it.
  setPage(kPageWelcome);

  ::ShowWindow(w.window, SW_SHOW);
  ::UpdateWindow(w.window);
  ::SetForegroundWindow(w.window);
  return {};
}

}  // namespace torvanel::setup::ui
