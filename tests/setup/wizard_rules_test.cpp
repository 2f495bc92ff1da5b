/*
 * Checks the wizard's rule functions without creating any window: button colours by id and state,
 * static colours by role and page, button visibility and captions per page, trimming of the typed
 * directory, the default install folder, and the texts of the error boxes and the failure page.
 * Each test is a table of cases compared one by one, with the inputs of a case streamed into its
 * failure message.
 */
#include <gtest/gtest.h>

#include <string>

#include "setup/ui/theme_colors.h"
#include "setup/ui/wizard_ids.h"
#include "setup/ui/wizard_rules.h"

namespace torvanel::setup::ui {
namespace {

TEST(WizardRules, ButtonColoursByStateLaterRulesWin) {
  // The disabled rows show that disabled wins over both pressed and the button's id: Next pressed
  // and disabled gets the same grey as Cancel when it is not pressed.
  struct Case {
    int id;
    bool pressed, disabled;
    ButtonColors expected;
  } cases[] = {
      {kIdNext, false, false, {{123, 83, 224}, {123, 83, 224}, {255, 255, 255}}},
      {kIdNext, true, false, {{100, 65, 196}, {100, 65, 196}, {255, 255, 255}}},
      {kIdBack, false, false, {{246, 245, 251}, {217, 211, 231}, {55, 48, 72}}},
      {kIdCancel, true, false, {{228, 219, 244}, {217, 211, 231}, {55, 48, 72}}},
      {kIdBrowse, false, false, {{237, 230, 251}, {182, 164, 227}, {89, 56, 165}}},
      {kIdBrowse, true, false, {{228, 219, 244}, {182, 164, 227}, {89, 56, 165}}},
      {kIdNext, true, true, {{235, 235, 242}, {227, 226, 234}, {160, 157, 169}}},
      {kIdCancel, false, true, {{235, 235, 242}, {227, 226, 234}, {160, 157, 169}}},
  };
  for (const Case& c : cases) {
    // Bools stream as 1 or 0 directly after the id, so the message is one run of digits.
    EXPECT_EQ(buttonColors(c.id, c.pressed, c.disabled), c.expected) << c.id << c.pressed << c.disabled;
  }
}

TEST(WizardRules, StepLabelOfTheShownPageIsWhiteOthersMuted) {
  // Four pages times four steps gives 16 cases; exactly one step per page is white.
  for (int page = 0; page < 4; ++page) {
    for (int step = 0; step < 4; ++step) {
      const StaticColors colors = staticColors(StaticRole::StepLabel, step, page);
      EXPECT_EQ(colors.brush, ThemeBrush::Sidebar);
      EXPECT_EQ(*colors.text, step == page ? palette::kWhite : palette::kSideMutedText) << step << page;
    }
    // -1 is passed as the step for roles that are not step labels.
    EXPECT_EQ(*staticColors(StaticRole::BrandLabel, -1, page).text, palette::kWhite);
  }
  // TopBar has no text colour at all, only the accent brush.
  EXPECT_FALSE(staticColors(StaticRole::TopBar, -1, 0).text.has_value());
  EXPECT_EQ(staticColors(StaticRole::TopBar, -1, 0).brush, ThemeBrush::Accent);
  EXPECT_EQ(*staticColors(StaticRole::VersionLabel, -1, 2).text, palette::kSideAccentText);
  EXPECT_EQ(*staticColors(StaticRole::DirectoryCaption, -1, 1).text, palette::kCaptionText);
  EXPECT_EQ(*staticColors(StaticRole::Title, -1, 1).text, palette::kTitleText);
  EXPECT_EQ(staticColors(StaticRole::Other, -1, 1).brush, ThemeBrush::WindowBackground);
  // colorRef packs the colour as 0x00BBGGRR: red 123 = 0x7B is the low byte, green 83 = 0x53 the
  // next, and blue 224 = 0xE0 the third.
  EXPECT_EQ(colorRef({123, 83, 224}), 0x00E0537Bu);
}

TEST(WizardRules, ButtonsOfEachPage) {
  // Only the finish page depends on succeeded: after a failure, Cancel stays visible but disabled.
  // On the progress page nothing can be pressed.
  struct Case {
    int page;
    bool succeeded;
    bool back, cancel, cancelEnabled, next;
    std::string_view caption;
  } cases[] = {
      {kPageWelcome, false, false, true, true, true, "Weiter"},
      {kPageSettings, false, true, true, true, true, "Installieren"},
      {kPageProgress, false, false, false, false, false, "Installieren"},
      {kPageFinish, true, false, false, false, true, "Fertigstellen"},
      {kPageFinish, false, false, true, false, true, "Fertigstellen"},
  };
  for (const Case& c : cases) {
    const ButtonRules r = buttonRules(c.page, c.succeeded);
    EXPECT_EQ(r.backVisible, c.back) << c.page;
    EXPECT_EQ(r.cancelVisible, c.cancel) << c.page;
    EXPECT_EQ(r.cancelEnabled, c.cancelEnabled) << c.page;
    EXPECT_EQ(r.nextEnabled, c.next) << c.page;
    EXPECT_EQ(r.nextCaption, c.caption) << c.page;
  }
}

TEST(WizardRules, DirectoryTrimmingAndDefault) {
  // Blanks of several kinds are stripped at both ends, blanks inside the path are kept, and
  // non-ASCII letters stay untouched.
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"   \t ", ""},
      {"  C:\\Programme\\X  ", "C:\\Programme\\X"},
      {"\r\nC:\\A B\\C\t", "C:\\A B\\C"},
      {"\xC2\xA0" "C:\\X" "\xE3\x80\x80", "C:\\X"},
      {"C:\\Ordner mit  Leerzeichen", "C:\\Ordner mit  Leerzeichen"},
      {"C:\\Ü", "C:\\Ü"},
  };
  for (const Case& c : cases) EXPECT_EQ(trimWhiteSpace(c.in), c.out) << c.in;

  // std::nullopt and an empty base both fall back to C:\Program Files, and a trailing backslash on
  // the base is not doubled.
  EXPECT_EQ(defaultInstallDir(std::nullopt), "C:\\Program Files\\Torvanel Development Tool");
  EXPECT_EQ(defaultInstallDir(""), "C:\\Program Files\\Torvanel Development Tool");
  EXPECT_EQ(defaultInstallDir("D:\\Programme"), "D:\\Programme\\Torvanel Development Tool");
  EXPECT_EQ(defaultInstallDir("D:\\Programme\\"), "D:\\Programme\\Torvanel Development Tool");
}

TEST(WizardRules, TextsOfTheBoxesAndTheFailurePage) {
  // Both strings are sample inputs that are spliced verbatim into the expected texts.
  const std::string log = "C:\\Users\\Ada\\AppData\\Local\\Temp\\TorvanelDevelopmentTool-Setup-5.1.7.log";
  const std::string uac = "UAC-Start fehlgeschlagen (ShellExecute-Code 5): Zugriff verweigert";
  // An empty detail still leaves the blank-line separator, and an empty log path is replaced by
  // the no-log sentence.
  struct Case {
    std::string actual, expected;
  } cases[] = {
      // Elevation: the relaunch's own error text follows the setup's sentence.
      {elevationFailureText(uac),
       "Der Setup-Assistent konnte nicht mit Administratorrechten gestartet werden.\r\n\r\n"
       "UAC-Start fehlgeschlagen (ShellExecute-Code 5): Zugriff verweigert"},
      {elevationFailureText(""), "Der Setup-Assistent konnte nicht mit Administratorrechten gestartet werden.\r\n\r\n"},
      {startFailureText("Setup-Fenster konnte nicht erstellt werden: X", log),
       "Der Setup-Assistent konnte nicht gestartet werden.\r\n\r\nSetup-Fenster konnte nicht erstellt werden: X"
       "\r\n\r\nProtokoll:\r\n" + log},
      {failurePageText("E", log),
       "Die Installation konnte nicht abgeschlossen werden.\r\n\r\nE\r\n\r\nProtokoll:\r\n" + log},
      {failureBoxText("E", log), "Installation fehlgeschlagen.\r\n\r\nE\r\n\r\nProtokoll:\r\n" + log},
      // Without a temporary folder there is no log to point to.
      {failureBoxText("E", ""),
       "Installation fehlgeschlagen.\r\n\r\nE\r\n\r\nProtokoll:\r\n(kein Protokoll: kein temporärer Ordner gefunden)"},
      {startFailureText("E", ""),
       "Der Setup-Assistent konnte nicht gestartet werden.\r\n\r\nE\r\n\r\nProtokoll:\r\n"
       "(kein Protokoll: kein temporärer Ordner gefunden)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

}  // namespace
}  // namespace torvanel::setup::ui
