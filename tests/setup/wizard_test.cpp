#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "tests/harness/standin.h"
#include "tests/harness/ui_probe.h"
#include "tests/setup/download_scenario.h"
#include "tests/setup/install_fixture.h"
#include "tests/setup/wizard_fixture.h"

namespace torvanel::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kAlways = -1;

struct ExpectedControl {
  const char* className;
  int id;
  const char* text;  // nullptr: checked elsewhere
  int x, y, width, height;
  int page;
};

// The control table: class, id, text at creation, client rectangle and page group.
const std::array<ExpectedControl, kWizardControlCount> kTable = {{
    {"Static", 0, "", 0, 0, 206, 580, kAlways},
    {"Static", 0, "DEVELOPER TOOLS", 25, 36, 165, 21, kAlways},
    {"Static", 0, "TORVANEL\r\nDEV TOOL", 25, 68, 170, 75, kAlways},
    {"Static", 0, "01   Willkommen", 26, 199, 175, 28, kAlways},
    {"Static", 0, "02   Installation", 26, 249, 175, 28, kAlways},
    {"Static", 0, "03   Einrichtung", 26, 299, 175, 28, kAlways},
    {"Static", 0, "04   Abschluss", 26, 349, 175, 28, kAlways},
    {"Static", 0, "VERSION 5.1.7", 26, 520, 175, 25, kAlways},
    {"Static", 0, "", 206, 0, 710, 5, kAlways},
    // An icon static takes the size of its icon, 64 × 64, whatever it was created with.
    {"Static", 0, nullptr, 246, 27, 64, 64, kAlways},
    {"Static", 0, "Torvanel Development Tool", 321, 29, 550, 41, kAlways},
    {"Static", 0, "INSTALLATION   /   VERSION 5.1.7", 323, 73, 520, 23, kAlways},
    // An etched rule is created 625 wide; its edge adds two pixels.
    {"Static", 0, "", 243, 111, 627, 2, kAlways},
    {"Static", 0, "Willkommen im Torvanel Development Tool", 251, 147, 605, 36, 0},
    {"Static", 0,
     "Deine lokale Entwicklungsumgebung für Torvanel Fennolets.\r\n\r\nErstelle Projekte, teste den App-Code und "
     "übertrage fertige Apps direkt auf deinen Torvanel-DuzUzazoz. Die Installation übernimmt alle benötigten "
     "Komponenten.\r\n\r\nWähle Weiter, um mit der Einrichtung zu beginnen.",
     252, 205, 594, 191, 0},
    {"Static", 0, "Installation vorbereiten", 251, 147, 605, 36, 1},
    {"Static", 0, "INSTALLATIONSVERZEICHNIS", 253, 205, 595, 24, 1},
    {"Edit", 0, nullptr, 251, 237, 446, 32, 1},
    {"Button", 1004, "Durchsuchen…", 710, 236, 149, 34, 1},
    {"Button", 1005, "Desktop-Verknüpfung erstellen", 251, 296, 430, 30, 1},
    {"Static", 0,
     "Deine Apps, Testuser und Einstellungen werden unabhängig von der Installation unter %LOCALAPPDATA% "
     "gespeichert. Bei Updates bleiben diese Daten erhalten.",
     251, 357, 605, 76, 1},
    {"Static", 0, "Entwicklungsumgebung wird eingerichtet", 251, 147, 605, 36, 2},
    {"Static", 0, "Vorbereitung…", 251, 202, 605, 24, 2},
    {"msctls_progress32", 0, "", 251, 246, 607, 15, 2},
    {"Edit", 0, "", 251, 286, 607, 145, 2},
    {"Static", 0, "Bereit zum Entwickeln", 251, 147, 605, 36, 3},
    {"Static", 0,
     "Torvanel Development Tool wurde erfolgreich installiert.\r\n\r\nDeine Entwicklungsumgebung kann jetzt direkt "
     "gestartet werden.",
     251, 204, 600, 106, 3},
    {"Button", 1006, "Torvanel Development Tool starten", 251, 328, 475, 30, 3},
    {"Static", 0, "", 243, 475, 627, 2, kAlways},
    {"Button", 1001, "Zurück", 517, 497, 102, 40, kAlways},
    {"Button", 1003, "Abbrechen", 628, 497, 108, 40, kAlways},
    {"Button", 1002, "Weiter", 747, 497, 110, 40, kAlways},
}};

struct ExpectedStyle {
  DWORD style;  // besides WS_VISIBLE and WS_DISABLED, which the page switches change
  DWORD exStyle;
};

constexpr DWORD kChild = WS_CHILD;
constexpr DWORD kLabel = WS_CHILD | SS_NOPREFIX;
constexpr DWORD kPush = WS_CHILD | WS_TABSTOP | BS_OWNERDRAW;
constexpr DWORD kCheck = WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX;

// The styles of the control table, in its order.
const std::array<ExpectedStyle, kWizardControlCount> kStyles = {{
    {kChild, 0},                 // side panel
    {kLabel, 0},                 // side caption
    {kLabel, 0},                 // brand
    {kLabel, 0},                 // step 1
    {kLabel, 0},                 // step 2
    {kLabel, 0},                 // step 3
    {kLabel, 0},                 // step 4
    {kLabel, 0},                 // version
    {kChild, 0},                 // top bar
    {kChild | SS_ICON, 0},       // header icon
    {kLabel, 0},                 // title
    {kLabel, 0},                 // subtitle
    {kChild | SS_ETCHEDHORZ, 0}, // upper rule
    {kLabel, 0},                 // welcome heading
    {kLabel, 0},                 // welcome text
    {kLabel, 0},                 // settings heading
    {kLabel, 0},                 // directory caption
    {kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {kPush, 0},                  // Browse
    {kCheck, 0},                 // desktop shortcut
    {kLabel, 0},                 // settings note
    {kLabel, 0},                 // progress heading
    {kLabel, 0},                 // status line
    {kChild, 0},                 // progress bar
    {kChild | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, WS_EX_CLIENTEDGE},
    {kLabel, 0},                 // finish heading
    {kLabel, 0},                 // finish text
    {kCheck, 0},                 // start product
    {kChild | SS_ETCHEDHORZ, 0}, // lower rule
    {kPush, 0},                  // Back
    {kPush, 0},                  // Cancel
    {kPush, 0},                  // Next
}};

// The window style bits that the table sets or leaves off, and the control's own low word.
constexpr DWORD kStyleMask = 0xFFFF | WS_CHILD | WS_POPUP | WS_TABSTOP | WS_GROUP | WS_BORDER | WS_DLGFRAME |
                             WS_VSCROLL | WS_HSCROLL;
// Not WS_EX_STATICEDGE: the progress bar and the etched rules give it to themselves.
constexpr DWORD kExStyleMask = WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE | WS_EX_TRANSPARENT | WS_EX_DLGMODALFRAME;

// What page `page` shows of each control, and which buttons can be pressed.
void expectPage(const std::vector<ControlView>& views, int page, bool succeeded) {
  ASSERT_EQ(views.size(), kTable.size());
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    bool visible = kTable[i].page == kAlways || kTable[i].page == page;
    if (i == kStartProduct && page == 3 && !succeeded) visible = false;
    if (i == kBack) visible = page == 1;
    if (i == kCancel) visible = page <= 1 || (page == 3 && !succeeded);
    EXPECT_EQ(views[i].visible, visible) << "control " << i << " on page " << page;
  }
  const char* captions[] = {"Weiter", "Installieren", "Installieren", "Fertigstellen"};
  EXPECT_EQ(views[kNext].text, captions[page]);
  EXPECT_EQ(views[kNext].enabled, page != 2);
  EXPECT_EQ(views[kCancel].enabled, page <= 1);
}

std::string expectedDefaultDirectory() {
  const std::optional<std::string> programFiles = win::environmentVariable("ProgramFiles");
  return (programFiles && !programFiles->empty() ? *programFiles : std::string("C:\\Program Files")) +
         "\\Torvanel Development Tool";
}

TEST_F(WizardTest, ControlTableAndPageSwitches) {
  startSetup();
  wchar_t title[128] = {};
  ::GetWindowTextW(window_, title, 128);
  EXPECT_EQ(fromWide(title), "Torvanel Development Tool · Installation");
  RECT outer{};
  ::GetWindowRect(window_, &outer);
  EXPECT_EQ(outer.right - outer.left, 920);
  EXPECT_EQ(outer.bottom - outer.top, 610);
  const LONG style = ::GetWindowLongW(window_, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_MAXIMIZEBOX),
            WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);

  const std::vector<ControlView> views = controls();
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    const ExpectedControl& e = kTable[i];
    const ControlView& v = views[i];
    EXPECT_TRUE(equalsIgnoringAsciiCase(v.className, e.className)) << i << ": " << v.className;
    EXPECT_EQ(v.id, e.id) << i;
    if (e.text != nullptr) {
      EXPECT_EQ(v.text, e.text) << i;
    }
    EXPECT_EQ(v.rect.left, e.x) << i;
    EXPECT_EQ(v.rect.top, e.y) << i;
    EXPECT_EQ(v.rect.right - v.rect.left, e.width) << i;
    EXPECT_EQ(v.rect.bottom - v.rect.top, e.height) << i;
    EXPECT_EQ(static_cast<DWORD>(v.style) & kStyleMask, kStyles[i].style) << i << std::hex << " style " << v.style;
    EXPECT_EQ(static_cast<DWORD>(v.exStyle) & kExStyleMask, kStyles[i].exStyle) << i << std::hex << " ex " << v.exStyle;
  }
  EXPECT_EQ(views[kDirectoryField].text, expectedDefaultDirectory());
  EXPECT_TRUE(views[kDirectoryField].exStyle & WS_EX_CLIENTEDGE);
  EXPECT_TRUE(views[kLogBox].style & ES_READONLY);
  EXPECT_EQ(views[kNext].style & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_EQ(::SendMessageW(views[kDesktopShortcut].window, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(::SendMessageW(views[kStartProduct].window, BM_GETCHECK, 0, 0), BST_CHECKED);
  expectPage(views, 0, false);

  // Welcome → settings → welcome → settings; Back and Browse do nothing where they do not belong.
  click(kNext);
  ASSERT_TRUE(waitForVisibleText(kSettingsHeading, "Installation vorbereiten", 10s));
  expectPage(controls(), 1, false);
  click(kBack);
  ASSERT_TRUE(waitForVisibleText(kWelcomeHeading, "Willkommen im Torvanel Development Tool", 10s));
  expectPage(controls(), 0, false);
  click(kBack);
  click(kBrowse);
  EXPECT_TRUE(noMessageBoxWithin("Installationsordner auswählen", 1s, setup_->pid()));
  expectPage(controls(), 0, false);
  click(kNext);
  ASSERT_TRUE(waitForVisibleText(kSettingsHeading, "Installation vorbereiten", 10s));
  expectPage(controls(), 1, false);

  click(kCancel);
  EXPECT_EQ(waitForExit(30s), std::optional<DWORD>(0));
}

TEST_F(WizardTest, CancelOnTheFirstTwoPagesEndsWithExitCodeZero) {
  for (int page : {0, 1}) {
    SCOPED_TRACE(page);
    startSetup();
    if (page == 1) {
      click(kNext);
      ASSERT_TRUE(waitForVisibleText(kSettingsHeading, "Installation vorbereiten", 10s));
    }
    click(kCancel);
    EXPECT_EQ(waitForExit(30s), std::optional<DWORD>(0));
    EXPECT_FALSE(fileExists(installDir_));
  }
}

TEST_F(WizardTest, DoubleClickOnNextMovesOnePage) {
  startSetup();
  // Should the second click act, it would install here, not into the default folder.
  typeDirectory(installDir_);
  // A double-click on an owner-drawn button: BN_CLICKED, then BN_DOUBLECLICKED for the second click.
  ASSERT_TRUE(notifyParent(control(kNext), BN_CLICKED));
  ASSERT_TRUE(notifyParent(control(kNext), BN_DOUBLECLICKED));
  ASSERT_TRUE(waitForVisibleText(kSettingsHeading, "Installation vorbereiten", 10s));
  // The second click would have been handled right after the first.
  std::this_thread::sleep_for(2s);
  expectPage(controls(), 1, false);
  EXPECT_FALSE(fileExists(installDir_));
  EXPECT_EQ(readFile(setupLogPath()).find("Installationsziel"), std::string::npos);

  // Nor does a double-click on Back, Cancel or Browse act.
  for (WizardControl button : {kBack, kCancel, kBrowse}) {
    ASSERT_TRUE(notifyParent(control(button), BN_DOUBLECLICKED));
  }
  EXPECT_TRUE(noMessageBoxWithin("", 2s, setup_->pid()));
  EXPECT_FALSE(waitForExit(0ms).has_value());
  expectPage(controls(), 1, false);
  click(kCancel);
  EXPECT_EQ(waitForExit(30s), std::optional<DWORD>(0));
}

TEST_F(WizardTest, UnwritableSetupLogLosesOnlyTheLog) {
  // A temporary folder that does not exist: no line can be written.
  const std::string missing = root_ / "fehlt";
  startSetup({{"TMP", missing}, {"TEMP", missing}});
  click(kNext);
  ASSERT_TRUE(waitForVisibleText(kSettingsHeading, "Installation vorbereiten", 10s));
  click(kCancel);
  EXPECT_EQ(waitForExit(30s), std::optional<DWORD>(0));
  EXPECT_FALSE(fileExists(missing));
}

TEST_F(WizardTest, WithoutATemporaryFolderThereIsNoLogAtAll) {
  // A TMP longer than any path Windows hands out as the temporary folder: Windows names none.
  const std::string tooLong = root_ / std::string(300, 't');
  const std::string start = root_ / "Start";
  ASSERT_TRUE(win::createDirectories(start).ok());
  startSetup({{"TMP", tooLong}, {"TEMP", tooLong}}, start);
  click(kNext);
  ASSERT_TRUE(waitForVisibleText(kSettingsHeading, "Installation vorbereiten", 10s));
  click(kCancel);
  EXPECT_EQ(waitForExit(30s), std::optional<DWORD>(0));
  // Not in the folder the setup was started from, nor in the test's.
  EXPECT_FALSE(fileExists(start + "\\TorvanelDevelopmentTool-Setup-5.1.7.log"));
}

TEST_F(WizardTest, DirectoryOfBlanksOnlyWarnsAndBrowseCancelledKeepsTheText) {
  startSetup();
  click(kNext);
  ASSERT_TRUE(waitForVisibleText(kSettingsHeading, "Installation vorbereiten", 10s));
  typeDirectory(" \t  ");
  click(kNext);
  const std::optional<MessageBoxInfo> box = waitForMessageBox(kSetupCaption, 20s, setup_->pid());
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, "Bitte einen Installationsordner angeben.");
  ASSERT_TRUE(pressButton(box->window, kIdOk));
  ASSERT_TRUE(noMessageBoxWithin(kSetupCaption, 500ms, setup_->pid()));
  expectPage(controls(), 1, false);
  EXPECT_EQ(view(kDirectoryField).text, " \t  ");

  // The folder dialog, cancelled, leaves the field exactly as it was.
  typeDirectory("  C:\\Ordner mit Leerzeichen  ");
  click(kBrowse);
  const std::optional<MessageBoxInfo> dialog = waitForMessageBox("", 20s, setup_->pid());
  ASSERT_TRUE(dialog.has_value()) << "no folder dialog";
  EXPECT_NE(findChild(dialog->window, "", "Installationsordner auswählen"), nullptr);
  ASSERT_TRUE(pressButton(dialog->window, kIdCancel));
  EXPECT_TRUE(noMessageBoxWithin("", 1s, setup_->pid()));
  EXPECT_EQ(view(kDirectoryField).text, "  C:\\Ordner mit Leerzeichen  ");
  click(kCancel);
  EXPECT_EQ(waitForExit(30s), std::optional<DWORD>(0));
}

using Rgb = ClientPixels::Rgb;

bool processRuns(const wchar_t* image) {
  win::UniqueAny<win::FileHandleTraits> snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, image) == 0) return true;
  }
  return false;
}

bool waitUntilNoProcess(const char* image, std::chrono::milliseconds timeout) {
  const std::wstring wide = toWide(image);
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (processRuns(wide.c_str())) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

// The installation's work folders in Windows' own Temp folder.
std::vector<std::string> workFolders() {
  wchar_t windows[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return {};
  const Result<std::vector<std::string>> names =
      win::listDirectory(fromWide(windows, length) + "\\Temp", "olvex-appserver-108-*");
  return names ? *names : std::vector<std::string>{};
}

// A point inside a button, clear of its caption and of its curved corners.
POINT fillPoint(const ControlView& button) { return {button.rect.left + 6, (button.rect.top + button.rect.bottom) / 2}; }

// Waits until a capture of the screen satisfies `ready`: each control repaints on its own after
// a page switch or a state change, so one repainted control says nothing of the others.
std::optional<ClientPixels> waitForScreen(HWND window, const std::function<bool(const ClientPixels&)>& ready) {
  std::optional<ClientPixels> shot;
  for (int i = 0; i < 100; ++i) {
    shot = ClientPixels::capture(window);
    if (shot && ready(*shot)) break;
    std::this_thread::sleep_for(100ms);
  }
  return shot;
}

struct PixelWanted {
  POINT point;
  Rgb colour;
};

bool showsAll(const ClientPixels& shot, const std::vector<PixelWanted>& wanted) {
  return std::all_of(wanted.begin(), wanted.end(),
                     [&](const PixelWanted& w) { return shot.at(w.point.x, w.point.y) == w.colour; });
}

// True once the step labels show `page` as the current one: white text there, muted elsewhere.
bool stepsShowPage(const ClientPixels& shot, const std::vector<ControlView>& views, int page) {
  for (int step = 0; step < 4; ++step) {
    const RECT& r = views[kStep1 + step].rect;
    const bool current = shot.count(r, {255, 255, 255}) > 20 && shot.count(r, {148, 141, 167}) == 0;
    const bool other = shot.count(r, {255, 255, 255}) == 0 && shot.count(r, {148, 141, 167}) > 20;
    if (step == page ? !current : !other) return false;
  }
  return true;
}

// Waits for the wanted pixels and the step labels of `page`.
std::optional<ClientPixels> waitForPage(HWND window, const std::vector<ControlView>& views, int page,
                                        const std::vector<PixelWanted>& wanted) {
  return waitForScreen(window, [&](const ClientPixels& shot) {
    return showsAll(shot, wanted) && stepsShowPage(shot, views, page);
  });
}

// Every step label holds text pixels: white on the current page's, muted on the others, and
// the brand label is white on every page.
void expectStepHighlight(const ClientPixels& shot, const std::vector<ControlView>& views, int page) {
  for (int step = 0; step < 4; ++step) {
    const RECT& r = views[kStep1 + step].rect;
    const int white = shot.count(r, {255, 255, 255});
    const int muted = shot.count(r, {148, 141, 167});
    if (step == page) {
      EXPECT_GT(white, 20) << "step " << step << " on page " << page;
      EXPECT_EQ(muted, 0) << "step " << step << " on page " << page;
    } else {
      EXPECT_EQ(white, 0) << "step " << step << " on page " << page;
      EXPECT_GT(muted, 20) << "step " << step << " on page " << page;
    }
  }
  EXPECT_GT(shot.count(views[kBrand].rect, {255, 255, 255}), 50);
  EXPECT_GT(shot.count(views[kSideCaption].rect, {181, 153, 246}), 10);
}

TEST_F(WizardTest, PaletteOnTheScreen) {
  startSetup();
  std::vector<ControlView> views = controls();
  std::optional<ClientPixels> shot = waitForPage(
      window_, views, 0, {{fillPoint(views[kNext]), {123, 83, 224}}, {fillPoint(views[kCancel]), {246, 245, 251}}});
  ASSERT_TRUE(shot.has_value()) << "no screen capture";
  EXPECT_EQ(shot->at(100, 450), (Rgb{23, 20, 38})) << "side panel";
  EXPECT_EQ(shot->at(500, 2), (Rgb{123, 83, 224})) << "top bar";
  EXPECT_EQ(shot->at(225, 300), (Rgb{248, 249, 253})) << "main area";
  EXPECT_EQ(shot->at(fillPoint(views[kNext]).x, fillPoint(views[kNext]).y), (Rgb{123, 83, 224})) << "Next";
  EXPECT_GT(shot->count(views[kNext].rect, {255, 255, 255}), 20) << "Next caption";
  EXPECT_EQ(shot->at(fillPoint(views[kCancel]).x, fillPoint(views[kCancel]).y), (Rgb{246, 245, 251})) << "Cancel";
  EXPECT_EQ(shot->at((views[kCancel].rect.left + views[kCancel].rect.right) / 2, views[kCancel].rect.top),
            (Rgb{217, 211, 231}))
      << "Cancel border";
  expectStepHighlight(*shot, views, 0);

  // Held down, Next darkens and Cancel takes the pressed fill; focus changes nothing.
  ::SendMessageW(views[kNext].window, BM_SETSTATE, TRUE, 0);
  ::SendMessageW(views[kCancel].window, BM_SETSTATE, TRUE, 0);
  shot = waitForScreen(window_, [&](const ClientPixels& s) {
    return showsAll(s, {{fillPoint(views[kNext]), {100, 65, 196}}, {fillPoint(views[kCancel]), {228, 219, 244}}});
  });
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->at(fillPoint(views[kNext]).x, fillPoint(views[kNext]).y), (Rgb{100, 65, 196})) << "Next pressed";
  EXPECT_EQ(shot->at(fillPoint(views[kCancel]).x, fillPoint(views[kCancel]).y), (Rgb{228, 219, 244}))
      << "Cancel pressed";
  ::SendMessageW(views[kNext].window, BM_SETSTATE, FALSE, 0);
  ::SendMessageW(views[kCancel].window, BM_SETSTATE, FALSE, 0);

  click(kNext);
  ASSERT_TRUE(waitForVisibleText(kSettingsHeading, "Installation vorbereiten", 10s));
  views = controls();
  shot = waitForPage(
      window_, views, 1, {{fillPoint(views[kBrowse]), {237, 230, 251}}, {fillPoint(views[kBack]), {246, 245, 251}}});
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->at(fillPoint(views[kBrowse]).x, fillPoint(views[kBrowse]).y), (Rgb{237, 230, 251})) << "Browse";
  EXPECT_GT(shot->count(views[kBrowse].rect, {89, 56, 165}), 10) << "Browse caption";
  EXPECT_EQ(shot->at(fillPoint(views[kBack]).x, fillPoint(views[kBack]).y), (Rgb{246, 245, 251})) << "Back";
  EXPECT_GT(shot->count(views[kBack].rect, {55, 48, 72}), 10) << "Back caption";
  EXPECT_GT(shot->count(views[kDirectoryCaption].rect, {117, 82, 190}), 10) << "directory caption";
  EXPECT_EQ(shot->at(views[kDirectoryField].rect.right - 8, views[kDirectoryField].rect.top + 16), (Rgb{255, 255, 255}))
      << "directory field";
  expectStepHighlight(*shot, views, 1);

  click(kCancel);
  EXPECT_EQ(waitForExit(30s), std::optional<DWORD>(0));
}

// Whole installations against the loopback stand-ins of the Adoptium API and Maven Central.
class WizardInstallTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    resetSetupScenario();
  }
  static void serveRuntime() {
    const std::string bytes = readFile(TORVANEL_TEST_RUNTIME_ZIP);
    ASSERT_FALSE(bytes.empty());
    writeSetupScenarioFile("runtime.zip", bytes);
  }
  // From the welcome page to the progress page with the given directory text.
  void installInto(const std::string& typed) {
    click(kNext);
    ASSERT_TRUE(waitForVisibleText(kSettingsHeading, "Installation vorbereiten", 10s));
    typeDirectory(typed);
    click(kNext);
    ASSERT_TRUE(waitForVisibleText(kProgressHeading, "Entwicklungsumgebung wird eingerichtet", 10s));
  }
  std::string runtimeBin() const { return installDir_ + "\\runtime\\bin"; }
  // Starts of the desktop application (javaw.exe); the install's check runs java.exe.
  std::size_t desktopStarts() const {
    std::size_t n = 0;
    for (const StandinRun& run : readStandinRuns(runtimeBin())) n += run.program.ends_with("javaw.exe");
    return n;
  }
};

TEST_F(WizardInstallTest, FullInstallReachesTheFinishPageAndStartsTheProduct) {
  serveRuntime();
  StandinCleanup cleanup(runtimeBin());
  startSetup();
  installInto("  " + installDir_ + "  ");
  expectPage(controls(), 2, false);

  // The install runs payload extraction and two downloads under Wine on busy cores.
  ASSERT_TRUE(waitForVisibleText(kNext, "Fertigstellen", 240s));
  const std::vector<ControlView> views = controls();
  expectPage(views, 3, true);
  EXPECT_EQ(views[kFinishHeading].text, "Bereit zum Entwickeln");
  EXPECT_EQ(views[kFinishText].text,
            "Torvanel Development Tool wurde erfolgreich installiert.\r\n\r\nKlicken Sie auf „Fertigstellen“, um den "
            "Setup-Assistenten zu schließen.");
  EXPECT_EQ(::SendMessageW(views[kStartProduct].window, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(views[kStatusLine].text, "Installation abgeschlossen.");
  EXPECT_EQ(::SendMessageW(views[kProgressBar].window, PBM_GETPOS, 0, 0), 100);
  EXPECT_NE(views[kLogBox].text.find("Installation abgeschlossen."), std::string::npos);
  // The trimmed text is the install directory: no folder with blanks was made.
  EXPECT_TRUE(fileExists(installDir_ + "\\TorvanelDevelopmentTool.exe"));
  EXPECT_TRUE(fileExists(public_ + "\\Desktop\\Torvanel Development Tool.lnk"));
  const std::optional<RegistryValue> location = readUninstallValue("InstallLocation");
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(location->text, installDir_);
  EXPECT_NE(readFile(setupLogPath()).find("Setup-EXE gestartet."), std::string::npos);

  // The installation itself ran the runtime's java.exe once, to check it.
  ASSERT_EQ(desktopStarts(), 0u);
  click(kNext);
  EXPECT_EQ(waitForExit(30s), std::optional<DWORD>(0));
  // The launcher starts the desktop application, here the stand-in inside the runtime.
  const std::vector<StandinRun> runs = waitForStandinRuns(runtimeBin(), 2, 60s);
  ASSERT_EQ(desktopStarts(), 1u);
  EXPECT_EQ(runs.back().args.at(runs.back().args.size() - 2), "--base");
  // Opened by the desktop shell, the product gets the shell's environment, not the setup's.
  const bool throughShell = runs.back().localAppData != localAppData_;
  RecordProperty("launcher_opened_by", throughShell ? "desktop shell" : "setup (no desktop shell window)");
  std::printf("launcher opened by %s\n", throughShell ? "the desktop shell" : "the setup itself");

  // Once more over the installation, with the start box cleared: nothing starts. The launcher
  // ends once the desktop application reports ready; its file must be free to be replaced.
  EXPECT_TRUE(waitUntilNoProcess("TorvanelDevelopmentTool.exe", 60s));
  stopStandins(runtimeBin());
  startSetup();
  installInto(installDir_);
  ASSERT_TRUE(waitForVisibleText(kNext, "Fertigstellen", 240s));
  ASSERT_EQ(view(kFinishHeading).text, "Bereit zum Entwickeln") << view(kFinishText).text;
  ::SendMessageW(control(kStartProduct), BM_SETCHECK, BST_UNCHECKED, 0);
  click(kNext);
  EXPECT_EQ(waitForExit(30s), std::optional<DWORD>(0));
  // The second installation replaced the runtime folder and with it the first run's records.
  // A launcher started by mistake would have recorded its start well within this time.
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(desktopStarts(), 0u);
}

TEST_F(WizardInstallTest, FinishRightAfterTheCompletionEndsOnceTheWorkFolderIsGone) {
  serveRuntime();
  StandinCleanup cleanup(runtimeBin());
  const std::vector<std::string> before = workFolders();
  startSetup();
  installInto(installDir_);
  // "Fertigstellen" as early as it can be pressed: a click waits in the queue whenever the
  // completion message arrives, and the install thread is then still removing its work folder.
  const HWND next = control(kNext);
  const auto end = std::chrono::steady_clock::now() + 240s;
  std::optional<DWORD> exitCode;
  while (!(exitCode = waitForExit(0ms)) && std::chrono::steady_clock::now() < end) {
    notifyParent(next, BN_CLICKED);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(exitCode, std::optional<DWORD>(0));
  EXPECT_EQ(workFolders(), before);
  EXPECT_TRUE(fileExists(installDir_ + "\\TorvanelDevelopmentTool.exe"));
  // The product started from the finish page; its launcher must be gone before the next test.
  EXPECT_GE(waitForStandinRuns(runtimeBin(), 2, 60s).size(), 2u);
  EXPECT_TRUE(waitUntilNoProcess("TorvanelDevelopmentTool.exe", 60s));
}

TEST_F(WizardInstallTest, FailureShowsTheFailurePageAndTheErrorBox) {
  writeSetupScenarioFile("api-status", "500");
  startSetup();
  installInto(installDir_);

  const std::optional<MessageBoxInfo> box = waitForMessageBox(kSetupCaption, 120s, setup_->pid());
  ASSERT_TRUE(box.has_value());
  const std::string logTail = "\r\n\r\nProtokoll:\r\n" + setupLogPath();
  EXPECT_TRUE(box->text.starts_with("Installation fehlgeschlagen.\r\n\r\n")) << box->text;
  EXPECT_TRUE(box->text.ends_with(logTail)) << box->text;
  const std::string error = box->text.substr(32, box->text.size() - 32 - logTail.size());
  EXPECT_FALSE(error.empty());
  EXPECT_NE(readFile(setupLogPath()).find("FEHLER: " + error), std::string::npos);

  // The finish page shows the same text behind the box.
  const std::vector<ControlView> views = controls();
  expectPage(views, 3, false);
  EXPECT_EQ(views[kFinishHeading].text, "Installation fehlgeschlagen");
  EXPECT_EQ(views[kFinishText].text,
            "Die Installation konnte nicht abgeschlossen werden.\r\n\r\n" + error + logTail);
  ASSERT_TRUE(pressButton(box->window, kIdOk));
  ASSERT_TRUE(noMessageBoxWithin(kSetupCaption, 1s, setup_->pid()));

  // The whole text is on the screen, the log path included: the text reaches below the 106 px
  // it has on success (where its last lines were cut off), and stays above the lower rule.
  const RECT& text = views[kFinishText].rect;
  EXPECT_LE(text.bottom, views[kLowerRule].rect.top);
  const RECT below{text.left, text.top + 106, text.right, text.bottom};
  ASSERT_GT(below.bottom, below.top);
  const Rgb background{248, 249, 253};
  const int area = (below.right - below.left) * (below.bottom - below.top);
  int textPixels = 0;
  // Repainting follows the closed box.
  for (int i = 0; i < 50 && textPixels <= 100; ++i) {
    if (i > 0) std::this_thread::sleep_for(100ms);
    if (const std::optional<ClientPixels> shot = ClientPixels::capture(window_)) {
      textPixels = area - shot->count(below, background);
    }
  }
  EXPECT_GT(textPixels, 100) << "no text below the first 106 px";

  click(kNext);
  EXPECT_EQ(waitForExit(30s), std::optional<DWORD>(0));
  EXPECT_FALSE(fileExists(runtimeBin() + "\\standin-runs.jsonl"));
}

TEST_F(WizardInstallTest, CloseBoxDuringTheInstallationShowsTheInformationBox) {
  serveRuntime();
  // A slow runtime download keeps the installation on its progress page.
  writeSetupScenarioFile("runtime-options", "pauseMs=250&pauseEvery=65536");
  StandinCleanup cleanup(runtimeBin());
  startSetup();
  installInto(installDir_);

  ASSERT_TRUE(::PostMessageW(window_, WM_CLOSE, 0, 0));
  const std::optional<MessageBoxInfo> box = waitForMessageBox(kSetupCaption, 20s, setup_->pid());
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, "Die Installation läuft gerade und kann an dieser Stelle nicht abgebrochen werden.");
  ASSERT_TRUE(pressButton(box->window, kIdOk));
  click(kCancel);  // disabled and ignored while installing
  EXPECT_FALSE(waitForExit(1s).has_value());
  EXPECT_TRUE(::IsWindow(window_));
  const std::vector<ControlView> views = controls();
  expectPage(views, 2, false);
  // While the installation runs: Next disabled in its grey, the third step highlighted.
  const std::optional<ClientPixels> shot = waitForPage(window_, views, 2, {{fillPoint(views[kNext]), {235, 235, 242}}});
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->at(fillPoint(views[kNext]).x, fillPoint(views[kNext]).y), (Rgb{235, 235, 242})) << "Next disabled";
  EXPECT_GT(shot->count(views[kNext].rect, {160, 157, 169}), 10) << "disabled caption";
  EXPECT_EQ(shot->at(views[kProgressBar].rect.right - 4, views[kProgressBar].rect.top + 7), (Rgb{226, 225, 239}))
      << "progress track";
  expectStepHighlight(*shot, views, 2);

  ASSERT_TRUE(waitForVisibleText(kNext, "Fertigstellen", 240s));
  ASSERT_TRUE(::PostMessageW(window_, WM_CLOSE, 0, 0));
  EXPECT_EQ(waitForExit(30s), std::optional<DWORD>(0));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(desktopStarts(), 0u);
}

}  // namespace
}  // namespace torvanel::testing
